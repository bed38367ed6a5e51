#include "net/FileUploader.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/ScreenDebug.h"
#include "net/SendAndWait.h"
#include "net/UserCreator.h"
#include "platform/runtime/Engine.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/Time.h"
#include "platform/ui/Ui.h"

namespace fishtap {

namespace {

void Screen(const std::string& line) {
    if (ScreenDebug* screen = ScreenDebug::Instance()) screen->Debug(line);
}

// A final failure worth sending again: no answer or a non-error status, a time-out or rate limit, or the
// server's own trouble. Any other 4xx means the request itself was refused.
bool WorthRetrying(long status) { return status < 400 || status >= 500 || status == 408 || status == 429; }

// Whole seconds, halves away from zero.
long long WholeSeconds(float seconds) { return std::llround(static_cast<double>(seconds)); }

}  // namespace

// Holds the caller's callback and makes sure it runs once. A routine that is stopped without having answered
// answers false (in the same frame, once the runtime is done with its routines); one that dies with the
// uploader says nothing.
class FileUploader::Completion {
  public:
    Completion(std::function<void(bool)> callback, Ref<FileUploader> owner)
        : callback_(std::move(callback)), owner_(std::move(owner)) {}
    Completion(const Completion&) = delete;
    Completion& operator=(const Completion&) = delete;
    ~Completion() {
        if (called_ || !callback_) return;
        if (FileUploader* owner = owner_.get())
            owner->Invoke("PostRequest", 0, [callback = std::move(callback_), owner = owner_] {
                if (FileUploader* o = owner.get()) {
                    o->lastFailure = Failure::Stopped;
                    o->lastStatus = 0;
                }
                callback(false);
            });
    }
    void operator()(bool ok, Failure why = Failure::None, long status = 0) {
        if (called_) return;
        called_ = true;
        if (FileUploader* owner = owner_.get()) {
            owner->lastFailure = ok ? Failure::None : why;
            owner->lastStatus = status;
        }
        if (callback_) callback_(ok);
    }

  private:
    std::function<void(bool)> callback_;
    Ref<FileUploader> owner_;
    bool called_ = false;
};

void FileUploader::UploadFile(std::string file, std::string fileName, std::function<void(bool)> onComplete,
                              std::optional<std::string> location) {
    StartCoroutine("PostRequest", PostRequest(std::move(file), std::move(fileName), std::move(onComplete),
                                              std::move(location)));
}

Routine FileUploader::PostRequest(std::string file, std::string fileName,
                                  std::function<void(bool)> onComplete, std::optional<std::string> location) {
    return PostRequest(SharedText::Copy(file), std::move(fileName), std::move(onComplete),
                       std::move(location));
}

Routine FileUploader::PostRequest(SharedText file, std::string fileName, std::function<void(bool)> onComplete,
                                  std::optional<std::string> location) {
    return Post(std::move(file), std::move(fileName), std::move(onComplete), std::move(location), false);
}

Routine FileUploader::PostRequestOnce(SharedText file, std::string fileName,
                                      std::function<void(bool)> onComplete,
                                      std::optional<std::string> location) {
    return Post(std::move(file), std::move(fileName), std::move(onComplete), std::move(location), true);
}

Routine FileUploader::Post(SharedText file, std::string fileName, std::function<void(bool)> onComplete,
                           std::optional<std::string> location, bool onceWhenUnreachable) {
    Completion done(std::move(onComplete), SelfRef<FileUploader>());
    if (!hasLocation && location) {
        this->location = std::move(location);
        hasLocation = true;
    }
    Screen("PostRequest");

    const int tries = std::max(uploadAttempts, 1);
    bool unreachable = false;
    for (int n = 1; n <= tries && !UserRegistered() && !offline && !unreachable; ++n) {
        // The first try waits for the registration already under way (the one started at sign-up).
        if (n >= 2) {
            Screen(fmt::format("Registering again ({0}/{1})", n, tries));
            if (UserCreator* creator = Users()) creator->CreateUser();
        }
        const float deadline = Time::realtimeSinceStartup() + registrationTimeout;
        // A registration that goes over a wire is the outside world: its deadline runs on the wall clock,
        // also after a quick failure, when no request is in flight any more.
        std::optional<Engine::OutsideWait> outside;
        while (!UserRegistered() && !offline && Time::realtimeSinceStartup() < deadline) {
            if (!outside && RegistrationOnWire()) outside.emplace();
            if (onceWhenUnreachable && RegistrationUnreachable()) {
                unreachable = true;
                break;
            }
            co_await NextFrame{};
        }
    }

    if (UserRegistered()) {
        Data data;
        if (UserCreator* users = Users()) data.userid = users->userid;
        data.appId = appId;
        data.location = this->location;
        data.fileName = fileName;
        Screen("Upload TRY");
        const std::string url = Backend::DataUrl(data.userid);
        co_await Upload(url, done, std::move(data), std::move(file), onceWhenUnreachable);
        co_return;
    }
    Screen("User not registered - upload aborted");
    done(false, unreachable ? Failure::Unreachable : Failure::NotRegistered);
}

Routine FileUploader::Upload(std::string url, Completion& done, Data data, SharedText file,
                             bool onceWhenUnreachable) {
    Screen("Upload Process");
    // One form, encoded once, for every request of this upload: each attempt and redirect sends the same
    // bytes. The text travels twice in it (as the file and as the raw field), both times referenced.
    const std::string location = data.location.value_or("") + " " + data.fileName;
    const auto form = std::make_shared<const MultipartForm>(std::vector<MultipartForm::PartView>{
        {"userid", data.userid ? std::string_view(*data.userid) : std::string_view(), "", ""},
        {"appid", data.appId, "", ""},
        {"file", {}, "file.dat", "application/octet-stream", &file},
        {"fileName", data.fileName, "", ""},
        {"rawdata", {}, "", "", &file},
        {"location", location, "", ""},
    });

    const int attempts = std::max(uploadAttempts, 1);
    long lastAnswer = 0;
    for (int a = 1; a <= attempts; ++a) {
        bool sent = false;
        bool worthRetrying = true;
        bool onWire = false;
        long status = 0;
        std::string target = url;
        int hops = 0;
        while (true) {
            ++hops;
            auto request = WebRequest::PostForm(target, form);
            request->redirectLimit = 0;
            request->timeout = requestTimeout;
            bool thisOnWire = false;
            std::erase_if(inFlight_, [](const std::weak_ptr<WebRequest>& r) { return r.expired(); });
            inFlight_.push_back(request);
            co_await SendAndWait(request, &thisOnWire);
            onWire = onWire || thisOnWire;

            if (auto next = Backend::FollowRedirect(*request, target)) {
                Screen("Upload redirected -> " + *next);
                target = *next;
                request->Dispose();
                if (hops <= Backend::MaxRedirects) continue;
                break;  // the fifth redirect: a failed attempt, worth another
            }
            if (request->result() == WebRequestResult::Success) {
                Screen("Done!!!!!");
                sent = true;
                status = request->responseCode();
            } else {
                std::string message = fmt::format("Upload attempt {0}/{1} failed {2} {3}: {4} -> {5}", a,
                                                  attempts, request->responseCode(),
                                                  ResultName(request->result()), request->error(), target);
                Screen(message);
                Debug::LogError(message);
                status = request->responseCode();
                worthRetrying = WorthRetrying(status);
                if (onceWhenUnreachable && status == 0 &&
                    request->result() == WebRequestResult::ConnectionError) {
                    request->Dispose();
                    done(false, Failure::Unreachable, 0);
                    co_return;
                }
            }
            request->Dispose();
            break;
        }

        if (sent) {
            done(true, Failure::None, status);
            co_return;
        }
        if (!worthRetrying) {
            Screen("Upload not retried - the server rejected the request itself");
            done(false, Failure::Refused, status);
            co_return;
        }
        // The examiner has gone on without the server: what did not go now waits for a later send.
        if (offline) {
            Screen("Upload not retried - going on without the server");
            done(false, Failure::GaveUp, status);
            co_return;
        }
        if (a < attempts) {
            const float pause = retryDelaySeconds * static_cast<float>(a);
            Screen(fmt::format("Retrying upload in {0}s", WholeSeconds(pause)));
            latestRetry = {latestRetry.serial + 1, data.fileName, a + 1, attempts, status};
            // The pause gives a real server time to recover, so it runs on the wall clock's terms; against a
            // server that lives in simulated time (no request went on a wire) it need not. Going on without
            // the server ends it.
            std::optional<Engine::OutsideWait> outside;
            if (onWire) outside.emplace();
            const double end = Engine::Get().realtime() + static_cast<double>(pause);
            // Plain captures: the routine ends with the uploader, and g++ 12 destroys a lambda temporary
            // inside a co_await expression twice (net/SendAndWait.cpp).
            co_await WaitUntil{
                [uploader = this, end] { return uploader->offline || Engine::Get().realtime() >= end; }};
            if (offline) {
                Screen("Upload not retried - going on without the server");
                done(false, Failure::GaveUp, status);
                co_return;
            }
        }
        lastAnswer = status;
    }
    done(false, Failure::GaveUp, lastAnswer);
}

void FileUploader::GoOffline() {
    offline = true;
    // Disposing completes a request as "Request aborted", a failed attempt its upload then tries no more.
    for (const std::weak_ptr<WebRequest>& held : std::exchange(inFlight_, {}))
        if (std::shared_ptr<WebRequest> request = held.lock()) request->Dispose();
}

std::string RetryStatusText(const FileUploader::Retry& retry) {
    const char* what = retry.fileName == "SignUp" ? "پاسخ‌ها" : "نتیجه‌ها";
    if (retry.status == 0)
        return ui::PersianDigits(fmt::format("سرور در دسترس نیست، فرستادن {0}: تلاش {1} از {2}", what,
                                             retry.next, retry.attempts));
    return ui::PersianDigits(fmt::format("سرور {0} را نگرفت (کد {1})، تلاش {2} از {3}", what, retry.status,
                                         retry.next, retry.attempts));
}

UserCreator* FileUploader::Users() const {
    if (UserCreator* own = userCreator.get()) return own;
    return UserCreator::Instance();
}

bool FileUploader::UserRegistered() const {
    const UserCreator* creator = Users();
    return creator && creator->isRegistered;
}

bool FileUploader::RegistrationUnreachable() const {
    const UserCreator* creator = userCreator.get() ? userCreator.get() : UserCreator::Existing();
    return creator && creator->unreachable;
}

bool FileUploader::RegistrationOnWire() const {
    const UserCreator* creator = userCreator.get() ? userCreator.get() : UserCreator::Existing();
    return creator && creator->onWire;
}

}  // namespace fishtap
