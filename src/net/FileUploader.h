#pragma once
// Sends a text file made on the device to the data server under the registered test user. One upload is one
// routine: it waits (within limits) for the registration, starting new ones when a wait runs out, then posts
// a multipart form to the user's data URL, following redirects by hand and retrying what is worth retrying
// with a growing pause. The caller hears the outcome once, through onComplete.
//
// Start it on the uploader itself:
//   FileUploader* uploader = FileUploader::Instance();
//   uploader->StartCoroutine("PostRequest", uploader->PostRequest(text, "export", onComplete, std::nullopt));
// or, the same, uploader->UploadFile(text, "export", onComplete, std::nullopt).
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/GenericSingleton.h"
#include "net/Backend.h"
#include "net/Data.h"
#include "net/UserCreator.h"
#include "platform/runtime/Routine.h"
#include "platform/services/GrowingText.h"
#include "platform/services/Http.h"

namespace fishtap {

class FileUploader : public GenericSingleton<FileUploader> {
  public:
    std::string appId = Backend::AppId();
    std::optional<std::string> location;  // the first location given; kept for every later upload
    bool hasLocation = false;
    // The two waits come from the deployment settings (20 s and 3 s unless they say otherwise).
    float registrationTimeout = Backend::RegistrationTimeout();  // seconds of real time, one registration try
    int requestTimeout = 60;                                     // seconds, each upload request
    int uploadAttempts = 5;  // registration tries and upload attempts; below 1 counts as 1
    float retryDelaySeconds = Backend::RetryDelaySeconds();  // the pause after attempt a is this times a

    // Set when the examiner goes on without the server (GoOffline): an upload whose user is not registered
    // gives up at once ("User not registered - upload aborted", as after its last try), and a registered
    // user's upload makes one attempt and tries no more once it fails, so that its caller keeps what it sends
    // in the outbox at once instead of after minutes of tries.
    bool offline = false;
    // Goes on without the server: sets `offline`, and the uploads' requests still in the air end at once as
    // failed attempts, so an upload waiting on a server that does not answer gives up now, not after its
    // request's time-out.
    void GoOffline();

    // The latest failed upload attempt that is to be tried again, for a screen to say what is happening:
    // `serial` grows with each, `next` is the attempt to come of `attempts`, `status` the failed one's status
    // code (0: no answer at all).
    struct Retry {
        int serial = 0;
        std::string fileName;
        int next = 0, attempts = 0;
        long status = 0;
    };
    Retry latestRetry;

    // The registration service whose user the uploads go under; empty: the app's own (UserCreator's
    // instance). The outbox sends a stored run's tables under that run's user through an uploader of its own.
    Ref<UserCreator> userCreator;

    // Why the upload whose onComplete(false) is running failed, and the status code of its last answer (0 for
    // none); set just before each callback, so only the callback itself should read them.
    // Unreachable: only from PostRequestOnce, a try that had no answer from the server at all.
    enum class Failure { None, NotRegistered, Refused, GaveUp, Stopped, Unreachable };
    Failure lastFailure = Failure::None;
    long lastStatus = 0;

    void UploadFile(std::string file, std::string fileName, std::function<void(bool)> onComplete,
                    std::optional<std::string> location);

    // The upload routine. onComplete (may be empty) is called exactly once, on the main thread; the only way
    // for the routine to end without calling it is the uploader's own destruction.
    Routine PostRequest(std::string file, std::string fileName, std::function<void(bool)> onComplete,
                        std::optional<std::string> location);
    // The same for a text shared with its owner (a result table): the upload sends it without a copy.
    Routine PostRequest(SharedText file, std::string fileName, std::function<void(bool)> onComplete,
                        std::optional<std::string> location);

    // As PostRequest, except that a server that cannot be reached (a registration or an upload request with
    // no answer at all) ends the upload at that first failed try, with Failure::Unreachable. For sending
    // again what waits in the outbox: the examiner hears at once that the server is away, not minutes later.
    Routine PostRequestOnce(SharedText file, std::string fileName, std::function<void(bool)> onComplete,
                            std::optional<std::string> location);

  private:
    UserCreator* Users() const;
    bool UserRegistered() const;
    // The current registration ended with no answer from the server at all.
    bool RegistrationUnreachable() const;
    bool RegistrationOnWire() const;
    class Completion;
    Routine Post(SharedText file, std::string fileName, std::function<void(bool)> onComplete,
                 std::optional<std::string> location, bool onceWhenUnreachable);
    Routine Upload(std::string url, Completion& done, Data data, SharedText file, bool onceWhenUnreachable);
    // The uploads' requests in the air, for GoOffline to end.
    std::vector<std::weak_ptr<WebRequest>> inFlight_;
};

// What the examiner reads while a failed upload is to be tried again, in Persian with Persian digits: that
// the server cannot be reached or did not take the file (with its status code), and which attempt comes of
// how many. The sign-up's answers are named as answers, the tables as results.
std::string RetryStatusText(const FileUploader::Retry& retry);

}  // namespace fishtap
