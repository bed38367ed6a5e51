#include "signup/SignUpManager.h"

#include <filesystem>
#include <optional>

#include "core/ScreenDebug.h"
#include "export/OutboxRun.h"
#include "export/RunArchive.h"
#include "platform/runtime/Log.h"
#include "platform/services/Files.h"

namespace fishtap {

std::string DefaultSignUpDirectory() { return PathCombine(PersistentDataPath(), "signup"); }

std::string FormerSignUpDirectory() {
    namespace fs = std::filesystem;
    fs::path data = fs::absolute(fs::path(PersistentDataPath())).lexically_normal();
    if (!data.has_filename()) data = data.parent_path();  // "var/data/" names "var/data"
    return (data.parent_path() / "signup").string();
}

std::array<SignUpManager::Record, SignUpManager::kRows> SignUpManager::Records() const {
    return {firstLastName,
            sex,
            dateOfBirth,
            isLeftHanded,
            beenToShrink,
            hasADHD,
            hasOtherProblems,
            isUsingMediceneForADHD,
            uedMedicene,
            examinerName,
            examinerRelation,
            date,
            time,
            place,
            distraction,
            nThChild,
            areRelativesNuts,
            isSick,
            isDistracted};
}

std::string SignUpManager::Directory() const {
    return signUpDirectory.empty() ? DefaultSignUpDirectory() : signUpDirectory;
}

void SignUpManager::Awake() {
    questionnaires.clear();
    ContentHandler* content = ch.get();
    if (!content) return;
    for (Questionnaire* row : content->GetQuestionnaires())
        questionnaires.push_back(row->SelfRef<Questionnaire>());
    auto records = Records();
    for (size_t k = 0; k < records.size() && k < questionnaires.size(); ++k)
        if (Questionnaire* row = questionnaires[k].get()) records[k]->SetUp(*row);
    if (questionnaires.size() != records.size())
        Debug::LogWarning("The sign-up list has " + std::to_string(questionnaires.size()) + " rows for " +
                          std::to_string(records.size()) + " questions");
}

std::string SignUpManager::BuildText() const {
    std::string text;
    for (const auto& row : questionnaires)
        if (Questionnaire* r = row.get()) text += r->GetData() + "\n\n";
    return text;
}

void SignUpManager::SignUp() {
    if (submitted_) return;
    submitted_ = true;
    if (GameObject* view = viewPort.get()) view->SetActive(false);
    if (GameObject* w = wait.get()) w->SetActive(true);
    StartCoroutine("SignUp", Write());
}

void SignUpManager::CarryOverFormerFile(const std::string& path) {
    std::string former = PathCombine(FormerSignUpDirectory(), kFileName);
    if (FileExists(path) || !FileExists(former)) return;
    try {
        RenamePath(former, path);
    } catch (const std::exception&) {
        // Another file system: copied, and the former file goes only once the copy is on the disk.
        WriteAllText(path, ReadAllText(former));
        RemovePath(former);
    }
    Debug::Log("Sign-up list moved from " + former + " to " + path);
}

// The list gathers every child's answers; the run's own folder keeps this child's block alone, under the
// run key the game's tables are kept under too. The form labels no upload, so the name is only the folder's.
// The folder is a second copy: a failure there is a warning.
void SignUpManager::KeepInRunFolder(const std::string& block) {
    std::optional<std::string> name;
    if (!firstLastName->answer.empty()) name = firstLastName->answer;
    try {
        if (OutboxRun* run = OutboxRun::Instance())
            RunArchive::Keep(run->BeginUnlabelled(name), kFileName, block);
    } catch (const std::exception& e) {
        Debug::LogWarning(std::string("Run folder write failed: ") + e.what());
    }
}

Routine SignUpManager::Write() {
    const std::string text = BuildText();
    auto report = [](const std::string& message) {
        if (ScreenDebug* screen = ScreenDebug::Instance()) screen->Debug(message);
        Debug::LogError(message);
    };
    try {
        std::string dir = Directory();
        EnsureDirectory(dir);
        std::string path = PathCombine(dir, kFileName);
        if (DirectoryExists(path)) DeleteDirectory(path);
        if (signUpDirectory.empty()) CarryOverFormerFile(path);
        AppendAllText(path, text);
    } catch (const std::exception& e) {
        std::string fallback = PathCombine(PersistentDataPath(), kFileName);
        try {
            AppendAllText(fallback, text);
            report(std::string("Sign-up list write failed: ") + e.what() + "; the answers were added to " +
                   fallback);
        } catch (const std::exception& again) {
            report(std::string("Sign-up list write failed: ") + e.what() + "; " + again.what());
        }
    }
    KeepInRunFolder(text);
    co_await NextFrame{};  // the write's completion is taken up on the next frame, as an awaited write is
    if (GameObject* w = wait.get()) w->SetActive(false);
    Engine& engine = Engine::Get();
    engine.LoadScene(engine.activeSceneIndex() + 1);
}

}  // namespace fishtap
