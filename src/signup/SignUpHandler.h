#pragma once
// The widget sign-up form. Submitting it registers a new test user, writes every answer widget's entry to
// "SignUp.txt" in the persistent data directory, uploads that text under the name "SignUp" with the name
// box's answer as the location label, and loads the next scene when the upload has answered, whatever it
// answered.
//
// Before the upload starts, the answers go into the outbox as a new run's entry (export/OutboxRun.h), where
// they wait until the server has taken them: a failed upload sends them later, under the run's user and
// before its tables, and a crash during the game loses nothing.
//
// While the answers wait for the server, the wait indicator says what is happening: once a registration try
// has failed, which try of how many is under way and that the server cannot be reached (or did not take the
// registration); once the user is registered and an upload attempt of the answers has failed, the same of the
// upload's attempts. Either way it offers the examiner a control to go on without the server. Pressed, the
// answers stay in the outbox, the game follows at once (an upload request still in the air is given up), and
// its results go to the outbox as a failed upload's do; all of it is sent at a later start, or from the
// upload view.
//
// The entries are built once, in memory: a detailed widget's entry grows with every GetAnswer. When the file
// cannot be written or read back, that text is uploaded instead, so the answers still leave the device; the
// failure goes to the on-screen debug log and the error log, and the flow goes on.
#include <string>
#include <vector>

#include "net/UserCreator.h"
#include "platform/runtime/Routine.h"
#include "platform/ui/Ui.h"
#include "signup/AnswerBase.h"
#include "signup/SimpleBlankSpaceAnswer.h"

namespace fishtap {

class SignUpHandler : public Component {
  public:
    static constexpr const char* kFileName = "SignUp.txt";
    static constexpr const char* kUploadName = "SignUp";

    Ref<GameObject> questionairesParent;
    std::vector<Ref<AnswerBase>> answerBases;  // the visible widgets when the form was created
    Ref<GameObject> viewPort;
    Ref<GameObject> wait;
    Ref<UserCreator> userCreator;  // the one UserCreator::Instance returns
    Ref<SimpleBlankSpaceAnswer> nameBox;
    Ref<GameObject> completed, failed;  // outcome panels; the flow leaves them as they are
    Ref<Text> waitStatus;               // under the wait indicator: what the wait is for, once a try failed
    Ref<GameObject> goOnWithoutServer;  // the examiner's control to go on without the server, shown then
    // Off: the file is written and the next scene follows, with no registration and no upload.
    bool sendAnswers = true;

    void Awake() override;
    // Bound to the submit button. A form is submitted once; later presses do nothing.
    void SignUp();
    // The end of the flow: one frame later, the next scene in build order.
    void OnComplete(bool ok);
    // Bound to the go-on control: the sign-up's upload gives up now, and the run's later uploads make no
    // more than one attempt (FileUploader::GoOffline); what they send waits in the outbox.
    void GoOnWithoutServer();

    // Every entry, each followed by an empty line: the text of "SignUp.txt".
    std::string BuildText();
    bool submitted() const { return submitted_; }

  private:
    Routine Submit();
    Routine NextScene();
    // The wait indicator's status for registration try `attempt` of `tries`, or for the upload's attempts
    // once the user is registered.
    void ShowProgress(const UserCreator& creator, int attempt, int tries);
    bool submitted_ = false;
    int shownAttempt_ = 0;  // the try whose failure the status shows; 0: none yet
    bool shownRegistered_ = false;
    int shownRetry_ = 0;  // the uploader's latest retry when it was last shown, or when the answers went
};

}  // namespace fishtap
