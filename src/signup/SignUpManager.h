#pragma once
// The fixed-list sign-up form: 19 question rows bound to 19 records. Submitting it appends one block of 19
// entries to "signup.txt" in the sign-up directory and loads the next scene; it neither registers nor
// uploads.
//
// The sign-up directory is "signup" inside the persistent data directory ("var/data/signup"), a writable
// place for what the packaged assets directory, read-only on a device, cannot take; inside it, since the
// answers belong to that data folder alone (two data folders side by side must not share one file of
// children). Earlier versions kept the file beside the data directory ("var/signup/signup.txt"): the first
// submission that finds such a file and none of its own moves it in, so nothing written before is lost, once.
// When the block cannot be appended there, it is appended to "signup.txt" in the persistent data directory
// instead, so the answers are kept; either failure goes to the on-screen debug log and the error log, and the
// flow goes on. The submission begins the run: its folder (export/RunArchive.h) keeps the block as well.
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "platform/runtime/Routine.h"
#include "signup/ContentHandler.h"
#include "signup/SignUpQuestionaire.h"

namespace fishtap {

// "signup" inside the persistent data directory.
std::string DefaultSignUpDirectory();
// Where earlier versions kept the list: "signup" beside the persistent data directory.
std::string FormerSignUpDirectory();

class SignUpManager : public Component {
  public:
    static constexpr const char* kFileName = "signup.txt";
    static constexpr int kRows = 19;

    using Record = std::shared_ptr<SignUpQuestionaire>;
    Record firstLastName = New(), sex = New(), dateOfBirth = New(), isLeftHanded = New(),
           beenToShrink = New(), hasADHD = New(), hasOtherProblems = New(), isUsingMediceneForADHD = New(),
           uedMedicene = New(), examinerName = New(), examinerRelation = New(), date = New(), time = New(),
           place = New(), distraction = New(), nThChild = New(), areRelativesNuts = New(), isSick = New(),
           isDistracted = New();

    std::vector<Ref<Questionnaire>> questionnaires;  // filled when the form is created
    Ref<ContentHandler> ch;
    Ref<GameObject> viewPort;
    Ref<GameObject> wait;
    std::string signUpDirectory;  // empty: DefaultSignUpDirectory()

    // The records in row order.
    std::array<Record, kRows> Records() const;

    void Awake() override;
    // Bound to the submit button. A form is submitted once; later presses do nothing.
    void SignUp();
    void CreateText() {}

    // The block one submission appends.
    std::string BuildText() const;
    std::string Directory() const;

  private:
    static Record New() { return std::make_shared<SignUpQuestionaire>(); }
    Routine Write();
    // Moves the list an earlier version kept beside the data directory to `path`, when `path` has none yet.
    void CarryOverFormerFile(const std::string& path);
    // The block as appended, in the folder of the run this submission begins.
    void KeepInRunFolder(const std::string& block);
    bool submitted_ = false;
};

}  // namespace fishtap
