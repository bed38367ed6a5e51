#include "site/PlayFiles.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string_view>

#include "http/SecurityHeaders.h"

namespace fishtap {

namespace {

bool SafeSegment(const std::string& segment) {
    if (segment.empty() || segment == "." || segment == "..") return false;
    for (unsigned char c : segment)
        if (!(std::isalnum(c) || c == '.' || c == '_' || c == '-')) return false;
    return true;
}

bool EndsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// Whether the request's Accept-Encoding takes gzip (named without q=0).
bool TakesGzip(const HttpRequest& req) {
    const std::string accept = req.HeaderValue("Accept-Encoding");
    size_t at = 0;
    while (at < accept.size()) {
        size_t end = accept.find(',', at);
        if (end == std::string::npos) end = accept.size();
        std::string item = accept.substr(at, end - at);
        at = end + 1;
        item.erase(0, item.find_first_not_of(" \t"));
        const size_t semicolon = item.find(';');
        std::string name = item.substr(0, semicolon);
        name.erase(name.find_last_not_of(" \t") + 1);
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (name != "gzip" && name != "*") continue;
        if (semicolon != std::string::npos) {
            std::string q = item.substr(semicolon + 1);
            q.erase(0, q.find_first_not_of(" \t"));
            if (q.rfind("q=0", 0) == 0 && q.find_first_of("123456789", 3) == std::string::npos) return false;
        }
        return true;
    }
    return false;
}

bool RegularFile(const std::string& path, struct stat& st) {
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool ReadWhole(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream text;
    text << in.rdbuf();
    out = text.str();
    return static_cast<bool>(in) || in.eof();
}

void NotFound(HttpResponse& res) {
    res.status = 404;
    res.SetContent("not found\n", "text/plain; charset=utf-8");
}

}  // namespace

std::string PlayFiles::TypeOf(const std::string& name) {
    static const std::pair<const char*, const char*> kTypes[] = {
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".wasm", "application/wasm"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".ogg", "audio/ogg"},
        {".m4a", "audio/mp4"},
        {".webm", "video/webm"},
        {".mp4", "video/mp4"},
        {".ttf", "font/ttf"},
        {".css", "text/css; charset=utf-8"},
    };
    for (const auto& [ending, type] : kTypes)
        if (EndsWith(name, ending)) return type;
    return "application/octet-stream";
}

void PlayFiles::Serve(const HttpRequest& req, HttpResponse& res) const {
    std::string relative;
    for (const std::string& segment : req.params) {
        if (!SafeSegment(segment)) return NotFound(res);
        relative += "/" + segment;
    }
    // The folder itself is the page.
    if (relative.empty() || EndsWith(req.path, "/")) relative += "/index.html";
    const std::string path = folder_ + relative;
    struct stat st;
    if (!RegularFile(path, st)) return NotFound(res);
    std::string served = path;
    bool gzip = false;
    struct stat gz;
    // A range asks for the file's own bytes, so it is never given compressed.
    if (req.FindHeader("Range") == nullptr && TakesGzip(req) && RegularFile(path + ".gz", gz) &&
        gz.st_mtime >= st.st_mtime) {
        served = path + ".gz";
        gzip = true;
        st = gz;
    }
    const std::string etag = fmt::format("\"{:x}-{:x}{}\"", static_cast<unsigned long long>(st.st_size),
                                         static_cast<unsigned long long>(st.st_mtim.tv_sec) * 1000000000ull +
                                             static_cast<unsigned long long>(st.st_mtim.tv_nsec),
                                         gzip ? "-gz" : "");
    res.SetHeader("Cache-Control", "no-cache");
    res.SetHeader("ETag", etag);
    res.SetHeader("Vary", "Accept-Encoding");
    res.SetHeader("X-Content-Type-Options", "nosniff");
    res.SetHeader("Content-Security-Policy", std::string(kPagePolicy));
    res.SetHeader("Accept-Ranges", "bytes");
    if (gzip) res.SetHeader("Content-Encoding", "gzip");
    if (const std::string* match = req.FindHeader("If-None-Match"); match && *match == etag) {
        res.status = 304;
        return;
    }
    std::string body;
    if (!ReadWhole(served, body)) return NotFound(res);
    const std::string type = TypeOf(relative);
    if (const std::string* range = req.FindHeader("Range"); range && range->rfind("bytes=", 0) == 0) {
        // One range, "bytes=first-" or "bytes=first-last"; anything else gets the whole file.
        const std::string spec = range->substr(6);
        const size_t dash = spec.find('-');
        if (dash != std::string::npos && dash > 0 && spec.find(',') == std::string::npos) {
            unsigned long long first = 0, last = body.empty() ? 0 : body.size() - 1;
            bool ok = std::sscanf(spec.substr(0, dash).c_str(), "%llu", &first) == 1;
            if (ok && dash + 1 < spec.size()) ok = std::sscanf(spec.c_str() + dash + 1, "%llu", &last) == 1;
            if (ok && first < body.size()) {
                if (last >= body.size()) last = body.size() - 1;
                if (last >= first) {
                    res.status = 206;
                    res.SetHeader("Content-Range", fmt::format("bytes {}-{}/{}", first, last, body.size()));
                    res.SetContent(body.substr(first, last - first + 1), type);
                    return;
                }
            }
            res.status = 416;
            res.SetHeader("Content-Range", fmt::format("bytes */{}", body.size()));
            return;
        }
    }
    res.status = 200;
    res.SetContent(std::move(body), type);
}

}  // namespace fishtap
