#pragma once
// HttpClient on libcurl's multi interface. Send() only sets a transfer up; all socket work happens in Poll(),
// which never blocks, so the frame loop stays the only thread of the logic. Transfers that are still running
// when the client goes away complete as "Request aborted".
#include <curl/curl.h>

#include <memory>
#include <string>
#include <unordered_map>

#include "platform/Http.h"

namespace fishtap {

class CurlHttpClient : public HttpClient {
  public:
    // caFile: a PEM file of the certificate authorities to trust in place of the system's; "" for the
    // system's.
    explicit CurlHttpClient(std::string caFile = {});
    ~CurlHttpClient() override;
    CurlHttpClient(const CurlHttpClient&) = delete;
    CurlHttpClient& operator=(const CurlHttpClient&) = delete;

    void Send(std::shared_ptr<WebRequest> request) override;
    void Poll() override;
    bool WaitingOnNetwork() const override { return !transfers_.empty(); }

    size_t InFlight() const { return transfers_.size(); }

  private:
    struct Transfer;

    void Finish(Transfer& transfer, CURLcode code);
    void Drop(CURL* easy);

    std::string caFile_;
    CURLM* multi_ = nullptr;
    std::unordered_map<CURL*, std::unique_ptr<Transfer>> transfers_;
};

}  // namespace fishtap
