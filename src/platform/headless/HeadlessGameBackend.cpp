#include "platform/headless/HeadlessGameBackend.h"

namespace fishtap {

std::shared_ptr<GameBackendCall> HeadlessGameBackend::Answer(const std::optional<std::string>& error,
                                                             std::string answer) {
    auto call = std::make_shared<GameBackendCall>();
    call->done = true;
    call->ok = !error;
    if (error) {
        call->error = *error;
    } else {
        call->answer = std::move(answer);
    }
    return call;
}

std::shared_ptr<GameBackendCall> HeadlessGameBackend::CreateGuestPlayer() {
    calls_.push_back({"CreateGuestPlayer", "", ""});
    return Answer(createGuestPlayerError, "{\"player\":\"guest-" + std::to_string(++players_) + "\"}");
}

std::shared_ptr<GameBackendCall> HeadlessGameBackend::AddDocument(const std::string& tableId,
                                                                  const std::string& document) {
    calls_.push_back({"AddDocument", tableId, document});
    return Answer(addDocumentError, "{\"table\":\"" + tableId + "\"}");
}

}  // namespace fishtap
