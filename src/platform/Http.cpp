#include "platform/Http.h"

#include <cctype>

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
    std::shared_ptr<WebRequest> request(new WebRequest());
    request->url_ = std::move(url);
    request->form_ = std::move(parts);
    request->isForm_ = true;
    return request;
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
