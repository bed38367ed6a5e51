#include "export/OutboxSender.h"

#include <fmt/format.h>

#include "core/ScreenDebug.h"
#include "export/Outbox.h"
#include "net/FileUploader.h"
#include "net/UserCreator.h"
#include "platform/runtime/Log.h"

namespace fishtap {
namespace {

void Screen(const std::string& line) {
    if (ScreenDebug* screen = ScreenDebug::Instance()) screen->Debug(line);
}

// The run's entry as it is on disk now; one with nothing left when it has gone.
OutboxEntry Refreshed(const Outbox& outbox, const OutboxEntry& entry) {
    for (const OutboxEntry& again : outbox.List())
        if (again.runStart == entry.runStart) return again;
    OutboxEntry gone = entry;
    gone.hasSignUp = gone.hasExport = gone.hasGyro = gone.hasTiming = gone.hasRun = false;
    return gone;
}

}  // namespace

Routine OutboxSender::SendAll(std::function<void(Result)> done, std::optional<std::string> onlyRun) {
    busy_ = true;
    Result result;
    Outbox outbox = Outbox::InDataDirectory();
    std::vector<OutboxEntry> entries;
    try {
        entries = outbox.List();
    } catch (const std::exception& e) {
        Debug::LogError(std::string("Outbox could not be read: ") + e.what());
        result.interrupted = true;
    }
    // The app's own uploader and user stay as they are: each stored run goes out through an uploader and a
    // registration service of the sender's own, on an object that outlives a scene load and goes with the
    // sending.
    FileUploader* appUploader = FileUploader::Instance();
    UserCreator* appUsers = UserCreator::Instance();
    appUploader->offline = false;
    const std::optional<std::string> ownUser = appUsers->userid;
    const bool ownRegistered = appUsers->isRegistered;
    Engine& engine = Engine::Get();
    GameObject& holder = engine.CreateGameObject("OutboxUploader");
    holder.hideFlags = HideAndDontSave;
    engine.DontDestroyOnLoad(&holder);
    struct Gone {
        Ref<GameObject> object;
        ~Gone() {
            if (Engine* e = Engine::Current(); e && object.get()) e->Destroy(object.get());
        }
    } gone{holder.ref()};
    Ref<UserCreator> users = holder.AddComponent<UserCreator>();
    users->appId = appUsers->appId;
    users->requestTimeout = appUsers->requestTimeout;
    Ref<FileUploader> uploader = holder.AddComponent<FileUploader>();
    uploader->userCreator = users;
    uploader->appId = appUploader->appId;
    uploader->registrationTimeout = appUploader->registrationTimeout;
    uploader->requestTimeout = appUploader->requestTimeout;
    uploader->uploadAttempts = appUploader->uploadAttempts;
    uploader->retryDelaySeconds = appUploader->retryDelaySeconds;

    for (size_t i = 0; i < entries.size(); ++i) {
        OutboxEntry entry = entries[i];
        if (onlyRun && entry.runStart != *onlyRun) continue;
        if (entry.refused) {
            ++result.refused;
            continue;
        }
        if (result.interrupted) {
            ++result.waiting;
            continue;
        }
        if (!users.get() || !uploader.get()) {
            result.interrupted = true;
            ++result.waiting;
            continue;
        }
        if (entry.registered && entry.userId) {
            users->userid = entry.userId;
            users->isRegistered = true;
        } else if (appUsers->isRegistered && appUsers->userid == ownUser && ownRegistered) {
            // The run never had a user the server knew, and this app has one: the run goes under it.
            users->userid = appUsers->userid;
            users->isRegistered = true;
        } else {
            // The run never had a user the server knew: a new one, which the uploader waits for.
            users->CreateUser();
        }
        // The run's uploads carry the name typed at its sign-up, else what this app's own uploads carry.
        uploader->location = entry.location ? entry.location : appUploader->location;
        uploader->hasLocation = entry.location.has_value() || appUploader->hasLocation;
        bool refused = false;
        for (const std::string& table : entry.Tables()) {
            SharedText text;
            try {
                text = ReadShared(outbox.File(entry, table));  // as kept, byte for byte, held once
            } catch (const std::exception& e) {
                Debug::LogError(std::string("Outbox entry unreadable: ") + e.what());
                result.interrupted = true;
                break;
            }
            Screen(fmt::format("Outbox: sending {0} of {1}", table, entry.name));
            // Shared with the callback, which may outlive this routine.
            struct Answer {
                bool finished = false, ok = false;
                FileUploader::Failure failure = FileUploader::Failure::None;
                long status = 0;
            };
            auto answer = std::make_shared<Answer>();
            Ref<FileUploader> weakUploader = uploader;
            uploader->StartCoroutine("PostRequest", uploader->PostRequestOnce(
                                                        text, table,
                                                        [answer, weakUploader](bool sent) {
                                                            answer->finished = true;
                                                            answer->ok = sent;
                                                            if (FileUploader* u = weakUploader.get()) {
                                                                answer->failure = u->lastFailure;
                                                                answer->status = u->lastStatus;
                                                            }
                                                        },
                                                        std::nullopt));
            // A run that had no user the server knew gets the one registered for this upload, as soon as
            // there is one: sent again after a crash, its files go under the same user, which can tell a
            // repeat.
            while (!answer->finished && uploader.get()) {
                if (!entry.registered && users.get() && users->isRegistered) {
                    try {
                        outbox.Arrived(entry.runStart, {}, users->userid);
                        entry = Refreshed(outbox, entry);
                    } catch (const std::exception& e) {
                        Debug::LogError(std::string("Outbox could not be updated: ") + e.what());
                    }
                    entry.registered = true;
                }
                co_await NextFrame{};
            }
            if (!answer->finished) {  // the uploader went before it answered (the app is closing)
                result.interrupted = true;
                break;
            }
            const bool ok = answer->ok;
            const FileUploader::Failure failure = answer->failure;
            const long status = answer->status;
            try {
                if (ok) {
                    ++(table == Outbox::kSignUp ? result.answers : result.delivered);
                    // What is left of the run now belongs to the user that took this table.
                    outbox.Arrived(entry.runStart, {table}, users->userid);
                    entry = Refreshed(outbox, entry);
                    continue;
                }
                if (failure == FileUploader::Failure::Refused) {
                    const std::string reason = RefusalReason(table, status);
                    outbox.MarkRefused(entry, reason);
                    Screen("Outbox: " + entry.name + ": " + reason.substr(0, reason.size() - 1));
                    ++result.refused;
                    refused = true;
                } else if (failure == FileUploader::Failure::Unreachable) {
                    Screen("Outbox: the server cannot be reached; " + entry.name + " waits for the next try");
                    result.interrupted = result.unreachable = true;
                } else {
                    Screen("Outbox: " + entry.name + " waits for the next try");
                    result.interrupted = true;
                }
            } catch (const std::exception& e) {
                Debug::LogError(std::string("Outbox could not be updated: ") + e.what());
                result.interrupted = true;
            }
            break;
        }
        if (!refused && !entry.Tables().empty())
            ++result.waiting;
        else if (!refused)
            Screen("Outbox: " + entry.name + " delivered");
    }
    busy_ = false;
    if (done) done(result);
}

}  // namespace fishtap
