#include "platform/curl/CurlHttpClient.h"

#include <string>
#include <string_view>

#include "platform/Log.h"

namespace fishtap {

namespace {

// The head of the response being received: its status line and header fields.
struct ResponseHead {
    std::string statusLine;
    std::vector<HttpHeader> headers;
};

}  // namespace

struct CurlHttpClient::Transfer {
    std::shared_ptr<WebRequest> request;  // keeps the raw body alive for CURLOPT_POSTFIELDS
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    curl_mime* mime = nullptr;
    std::string received;
    ResponseHead head;
    char errorBuffer[CURL_ERROR_SIZE] = {};

    ~Transfer() {
        if (easy) curl_easy_cleanup(easy);
        if (mime) curl_mime_free(mime);
        if (headers) curl_slist_free_all(headers);
    }
};

namespace {

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// Callbacks run inside curl's C frames: nothing may be thrown through them. Returning a short count makes
// curl end the transfer with CURLE_WRITE_ERROR, which reads as a data processing failure.
size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* received = static_cast<std::string*>(user);
    try {
        received->append(data, size * count);
        return size * count;
    } catch (...) {
        return 0;
    }
}

size_t OnHeaderLine(char* data, size_t size, size_t count, void* user) {
    auto* head = static_cast<ResponseHead*>(user);
    try {
        std::string_view raw(data, size * count);
        std::string_view line = raw;
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
        if (line.rfind("HTTP/", 0) == 0) {
            // A new response (after a 100 Continue, or a followed redirect) replaces the previous one's
            // headers.
            head->statusLine = std::string(line);
            head->headers.clear();
        } else if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
            if (!head->headers.empty()) {
                auto& value = head->headers.back().second;
                value += ' ';
                value += Trim(line);
            }
        } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
            head->headers.emplace_back(std::string(Trim(line.substr(0, colon))),
                                       std::string(Trim(line.substr(colon + 1))));
        }
        return raw.size();
    } catch (...) {
        return 0;
    }
}

// Errors in the data that did arrive, as opposed to the connection carrying it.
bool IsDataProcessingFailure(CURLcode code) {
    switch (code) {
        case CURLE_PARTIAL_FILE:
        case CURLE_BAD_CONTENT_ENCODING:
        case CURLE_WRITE_ERROR:
        case CURLE_FILESIZE_EXCEEDED:
            return true;
        default:
            return false;
    }
}

void InitCurlOnce() {
    static const bool initialised = [] {
        CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
        if (code != CURLE_OK)
            Debug::LogError(std::string("curl_global_init failed: ") + curl_easy_strerror(code));
        return code == CURLE_OK;
    }();
    (void)initialised;
}

}  // namespace

CurlHttpClient::CurlHttpClient(std::string caFile) : caFile_(std::move(caFile)) {
    InitCurlOnce();
    multi_ = curl_multi_init();
    if (!multi_) Debug::LogError("curl_multi_init failed");
}

CurlHttpClient::~CurlHttpClient() {
    for (auto& [easy, transfer] : transfers_) {
        if (multi_) curl_multi_remove_handle(multi_, easy);
        transfer->request->Complete({WebRequestResult::ConnectionError, 0, "Request aborted", {}, {}});
    }
    transfers_.clear();
    if (multi_) curl_multi_cleanup(multi_);
}

void CurlHttpClient::Send(std::shared_ptr<WebRequest> request) {
    if (!request) return;
    if (request->isSent() || request->isDone() || request->isDisposed()) {
        Debug::LogWarning("Web request not sent again: " + request->url());
        return;
    }
    auto transfer = std::make_unique<Transfer>();
    transfer->request = request;
    transfer->easy = curl_easy_init();
    CURL* easy = transfer->easy;
    if (!multi_ || !easy) {
        request->BeginTransfer(nullptr);
        request->Complete({WebRequestResult::ConnectionError, 0, "Could not set up the transfer", {}, {}});
        return;
    }

    curl_easy_setopt(easy, CURLOPT_URL, request->url().c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // Only which authorities are trusted changes; the peer and host checks stay on.
    if (!caFile_.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, caFile_.c_str());
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->errorBuffer);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer->received);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnHeaderLine);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer->head);
    if (request->redirectLimit > 0) {
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, static_cast<long>(request->redirectLimit));
        // A followed redirect re-sends the same POST, never a GET.
        curl_easy_setopt(easy, CURLOPT_POSTREDIR, static_cast<long>(CURL_REDIR_POST_ALL));
    } else {
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    }
    if (request->timeout > 0) curl_easy_setopt(easy, CURLOPT_TIMEOUT, static_cast<long>(request->timeout));

    bool expectGiven = false;
    for (const auto& [name, value] : request->headers()) {
        if (HeaderNameEquals(name, "Expect")) expectGiven = true;
        // "Name;" is curl's way to send a header with an empty value; "Name:" would remove it.
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        transfer->headers = curl_slist_append(transfer->headers, line.c_str());
    }
    // Without this, curl holds large bodies and forms back waiting for a 100 Continue that many servers never
    // send, which costs a second per request.
    if (!expectGiven) transfer->headers = curl_slist_append(transfer->headers, "Expect:");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->headers);

    if (request->isForm()) {
        transfer->mime = curl_mime_init(easy);
        for (const FormPart& part : request->form()) {
            curl_mimepart* field = curl_mime_addpart(transfer->mime);
            curl_mime_name(field, part.name.c_str());
            curl_mime_data(field, part.data.data(), part.data.size());
            if (!part.fileName.empty()) curl_mime_filename(field, part.fileName.c_str());
            if (!part.contentType.empty()) curl_mime_type(field, part.contentType.c_str());
        }
        curl_easy_setopt(easy, CURLOPT_MIMEPOST, transfer->mime);
    } else {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request->body().size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request->body().data());
    }

    CURLMcode added = curl_multi_add_handle(multi_, easy);
    if (added != CURLM_OK) {
        request->BeginTransfer(nullptr);
        request->Complete({WebRequestResult::ConnectionError, 0, curl_multi_strerror(added), {}, {}});
        return;
    }
    request->BeginTransfer([this, easy] { Drop(easy); });
    transfers_.emplace(easy, std::move(transfer));
}

void CurlHttpClient::Poll() {
    if (!multi_ || transfers_.empty()) return;
    int running = 0;
    CURLMcode code = curl_multi_perform(multi_, &running);
    if (code != CURLM_OK)
        Debug::LogError(std::string("curl_multi_perform failed: ") + curl_multi_strerror(code));
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
        if (message->msg != CURLMSG_DONE) continue;
        // The message dies with the handle; copy what is needed first.
        CURL* easy = message->easy_handle;
        CURLcode result = message->data.result;
        auto it = transfers_.find(easy);
        if (it == transfers_.end()) continue;
        Finish(*it->second, result);
        Drop(easy);
    }
}

void CurlHttpClient::Finish(Transfer& transfer, CURLcode code) {
    WebResponse response;
    curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &response.responseCode);
    if (code == CURLE_OK) {
        if (response.responseCode >= 400) {
            response.result = WebRequestResult::ProtocolError;
            response.error = transfer.head.statusLine.empty()
                                 ? "HTTP/1.1 " + std::to_string(response.responseCode)
                                 : transfer.head.statusLine;
        } else if (response.responseCode >= 300) {
            // A redirect that was not followed is not the final answer the request asked for: the caller may
            // follow it by hand (it reads status and Location), but it must not count as delivered.
            response.result = WebRequestResult::ConnectionError;
            response.error = "Redirect limit exceeded";
        } else {
            response.result = WebRequestResult::Success;
        }
    } else {
        response.result = IsDataProcessingFailure(code) ? WebRequestResult::DataProcessingError
                                                        : WebRequestResult::ConnectionError;
        response.error =
            transfer.errorBuffer[0] != '\0' ? std::string(transfer.errorBuffer) : curl_easy_strerror(code);
    }
    response.text = std::move(transfer.received);
    response.headers = std::move(transfer.head.headers);
    transfer.request->Complete(std::move(response));
}

void CurlHttpClient::Drop(CURL* easy) {
    auto it = transfers_.find(easy);
    if (it == transfers_.end()) return;
    curl_multi_remove_handle(multi_, easy);
    transfers_.erase(it);
}

std::unique_ptr<HttpClient> MakeCurlHttpClient(std::string caFile) {
    return std::make_unique<CurlHttpClient>(std::move(caFile));
}

}  // namespace fishtap
