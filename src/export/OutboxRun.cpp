#include "export/OutboxRun.h"

#include "export/Outbox.h"
#include "net/Guid.h"

namespace fishtap {

std::string OutboxRun::Open(const std::string& answers, const std::optional<std::string>& location,
                            const std::optional<std::string>& userId, bool registered) {
    // The time of the sign-up and a random part, so that two runs never share a key, even within a second.
    const std::string key = RunStartStamp(std::chrono::system_clock::now()) + "-" + NewGuid().substr(0, 8);
    open_.reset();
    Outbox::InDataDirectory().KeepSignUp(key, userId, registered, answers, location);
    open_ = key;
    return key;
}

std::string OutboxRun::TakeKey() {
    if (OutboxRun* run = Existing(); run && run->open_) {
        std::string key = std::move(*run->open_);
        run->open_.reset();
        return key;
    }
    return RunStartStamp(std::chrono::system_clock::now());
}

}  // namespace fishtap
