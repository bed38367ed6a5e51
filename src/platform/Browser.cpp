#include "platform/Browser.h"

#include "platform/Log.h"
#include "platform/PerRun.h"
#include "platform/Uri.h"

namespace fishtap {
namespace {
struct BrowserState {
    std::vector<std::string> opened;
};
Browser::Opener& OpenerSlot() {
    static Browser::Opener opener = nullptr;
    return opener;
}
bool SecureWithHost(const std::string& url) {
    const std::string scheme = "https://";
    if (url.compare(0, scheme.size(), scheme) != 0 || url.size() == scheme.size()) return false;
    char first = url[scheme.size()];
    if (first == '/' || first == '?' || first == '#') return false;
    for (char c : url)
        if (static_cast<unsigned char>(c) <= ' ' || c == '"' || c == '\\' || c == '<' || c == '>')
            return false;
    return true;
}
}  // namespace

bool Browser::OpenURL(const std::string& url) {
    if (!SecureWithHost(url)) {
        Debug::LogWarning("Browser: not opening '" + url + "': only an https address with a host is opened");
        return false;
    }
    PerRun<BrowserState>().opened.push_back(url);
    if (Opener opener = OpenerSlot()) opener(url);
    return true;
}

const std::vector<std::string>& Browser::Opened() { return PerRun<BrowserState>().opened; }

void Browser::SetOpener(Opener opener) { OpenerSlot() = opener; }

}  // namespace fishtap
