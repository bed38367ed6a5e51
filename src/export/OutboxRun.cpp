#include "export/OutboxRun.h"

#include "common/Guid.h"
#include "export/Outbox.h"

namespace fishtap {

// The time of the sign-up and a random part, so that two runs never share a key, even within a second.
std::string OutboxRun::NewKey() {
    return RunStartStamp(std::chrono::system_clock::now()) + "-" + NewGuid().substr(0, 8);
}

std::string OutboxRun::Open(const std::string& answers, const std::optional<std::string>& location,
                            const std::optional<std::string>& userId, bool registered) {
    const std::string key = NewKey();
    open_.reset();
    Outbox::InDataDirectory().KeepSignUp(key, userId, registered, answers, location);
    open_ = latest_ = key;
    latestLocation_ = latestName_ = location;
    return key;
}

std::string OutboxRun::Begin(const std::optional<std::string>& location) {
    open_ = latest_ = NewKey();
    latestLocation_ = latestName_ = location;
    return latest_;
}

std::string OutboxRun::BeginUnlabelled(const std::optional<std::string>& name) {
    open_ = latest_ = NewKey();
    latestLocation_.reset();
    latestName_ = name;
    return latest_;
}

std::optional<std::string> OutboxRun::Location(const std::string& key) const {
    if (key != latest_) return std::nullopt;
    return latestLocation_;
}

std::optional<std::string> OutboxRun::Name(const std::string& key) const {
    if (key != latest_) return std::nullopt;
    return latestName_;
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
