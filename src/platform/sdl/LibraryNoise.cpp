#include "platform/sdl/LibraryNoise.h"

#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <set>
#include <vector>

#include "platform/runtime/Log.h"

namespace fishtap::sdl {

std::string CatchStandardError(const std::function<void()>& body) {
    std::fflush(stderr);
    FILE* sink = std::tmpfile();
    const int saved = sink ? ::dup(STDERR_FILENO) : -1;
    if (saved < 0 || ::dup2(::fileno(sink), STDERR_FILENO) < 0) {
        if (saved >= 0) ::close(saved);
        if (sink) std::fclose(sink);
        body();  // nothing can be caught: the libraries write where they always do
        return "";
    }
    body();
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    std::string caught;
    std::rewind(sink);
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, sink)) > 0;) caught.append(buffer, n);
    std::fclose(sink);
    return caught;
}

std::string OneLine(const std::string& text) {
    std::string out;
    size_t from = 0;
    while (from < text.size()) {
        size_t end = text.find('\n', from);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(from, end - from);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) out += (out.empty() ? "" : " | ") + line;
        from = end + 1;
    }
    return out;
}

namespace {

std::mutex& Lock() {
    static std::mutex lock;
    return lock;
}
std::vector<std::string>& Kept() {
    static std::vector<std::string> kept;
    return kept;
}

}  // namespace

void KeepDecoderMessage(const std::string& line) {
    std::lock_guard<std::mutex> hold(Lock());
    Kept().push_back(line);
}

void LogDecoderMessages() {
    static std::set<std::string> logged;
    std::vector<std::string> messages;
    {
        std::lock_guard<std::mutex> hold(Lock());
        messages.swap(Kept());
    }
    for (const std::string& m : messages)
        if (logged.insert(m).second) Debug::Log("video decoder: " + m);
}

}  // namespace fishtap::sdl
