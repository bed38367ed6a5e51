#include "platform/Http.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <random>

namespace fishtap {

std::string_view ResultName(WebRequestResult result) {
    switch (result) {
        case WebRequestResult::InProgress:
            return "InProgress";
        case WebRequestResult::Success:
            return "Success";
        case WebRequestResult::ConnectionError:
            return "ConnectionError";
        case WebRequestResult::ProtocolError:
            return "ProtocolError";
        case WebRequestResult::DataProcessingError:
            return "DataProcessingError";
    }
    return "InProgress";
}

std::shared_ptr<WebRequest> WebRequest::Post(std::string url, std::string body,
                                             std::vector<HttpHeader> headers) {
    std::shared_ptr<WebRequest> request(new WebRequest());
    request->url_ = std::move(url);
    request->body_ = std::move(body);
    request->headers_ = std::move(headers);
    return request;
}

std::shared_ptr<WebRequest> WebRequest::PostForm(std::string url, std::vector<FormPart> parts) {
    return PostForm(std::move(url), std::make_shared<const MultipartForm>(parts));
}

std::shared_ptr<WebRequest> WebRequest::PostForm(std::string url, std::shared_ptr<const MultipartForm> form) {
    std::shared_ptr<WebRequest> request(new WebRequest());
    request->url_ = std::move(url);
    request->form_ = std::move(form);
    return request;
}

namespace {

// Quotes, CR and LF cannot stand inside a quoted header parameter; they go percent-encoded.
void AppendQuoted(std::string& out, std::string_view text) {
    out += '"';
    for (char c : text) {
        if (c == '"')
            out += "%22";
        else if (c == '\r')
            out += "%0D";
        else if (c == '\n')
            out += "%0A";
        else
            out += c;
    }
    out += '"';
}

std::string RandomBoundary() {
    static std::mt19937_64 random{std::random_device{}()};
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    return fmt::format("------------------------{:016x}", random());
}

}  // namespace

MultipartForm::MultipartForm(const std::vector<FormPart>& parts)
    : MultipartForm([&] {
          std::vector<PartView> views;
          views.reserve(parts.size());
          for (const FormPart& p : parts) views.push_back({p.name, p.data, p.fileName, p.contentType});
          return views;
      }()) {}

MultipartForm::MultipartForm(const std::vector<PartView>& parts) {
    // A boundary that occurs in no part; with 64 random bits a second draw is all but never needed.
    do {
        boundary_ = RandomBoundary();
    } while (std::any_of(parts.begin(), parts.end(), [&](const PartView& p) {
        return p.data.find(boundary_) != std::string_view::npos;
    }));
    size_t total = boundary_.size() + 6;
    for (const PartView& p : parts)
        total +=
            boundary_.size() + p.name.size() + p.data.size() + p.fileName.size() + p.contentType.size() + 80;
    bytes_.reserve(total);
    parts_.reserve(parts.size());
    for (const PartView& p : parts) {
        bytes_.append("--").append(boundary_).append("\r\nContent-Disposition: form-data; name=");
        AppendQuoted(bytes_, p.name);
        if (!p.fileName.empty()) {
            bytes_.append("; filename=");
            AppendQuoted(bytes_, p.fileName);
        }
        bytes_.append("\r\n");
        if (!p.contentType.empty()) bytes_.append("Content-Type: ").append(p.contentType).append("\r\n");
        bytes_.append("\r\n");
        parts_.push_back({std::string(p.name), std::string(p.fileName), std::string(p.contentType),
                          bytes_.size(), p.data.size()});
        bytes_.append(p.data).append("\r\n");
    }
    bytes_.append("--").append(boundary_).append("--\r\n");
}

std::vector<FormPart> MultipartForm::parts() const {
    std::vector<FormPart> out;
    out.reserve(parts_.size());
    for (const Part& p : parts_)
        out.push_back({p.name, bytes_.substr(p.offset, p.size), p.fileName, p.contentType});
    return out;
}

bool HeaderNameEquals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

std::optional<std::string> WebRequest::GetResponseHeader(std::string_view name) const {
    for (auto it = response_.headers.rbegin(); it != response_.headers.rend(); ++it) {
        if (HeaderNameEquals(it->first, name)) return it->second;
    }
    return std::nullopt;
}

void WebRequest::Dispose() {
    if (disposed_) return;
    disposed_ = true;
    if (done_) return;
    // The transport drops its handle on the transfer; the hook must not come back here.
    auto abort = std::move(abort_);
    abort_ = nullptr;
    if (abort) abort();
    Complete({WebRequestResult::ConnectionError, 0, "Request aborted", {}, {}});
}

bool WebRequest::BeginTransfer(std::function<void()> abort) {
    if (sent_ || done_ || disposed_) return false;
    sent_ = true;
    abort_ = std::move(abort);
    return true;
}

void WebRequest::Complete(WebResponse response) {
    if (done_) return;
    done_ = true;
    abort_ = nullptr;
    response_ = std::move(response);
}

}  // namespace fishtap
