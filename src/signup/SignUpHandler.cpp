#include "signup/SignUpHandler.h"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "core/ScreenDebug.h"
#include "export/Outbox.h"
#include "export/OutboxRun.h"
#include "export/RunArchive.h"
#include "net/FileUploader.h"
#include "platform/runtime/Log.h"
#include "platform/services/Files.h"

namespace fishtap {
namespace {

void Report(const std::string& message) {
    if (ScreenDebug* screen = ScreenDebug::Instance()) screen->Debug(message);
    Debug::LogError(message);
}

// The upload of the answers has answered: delivered, they leave the run's outbox entry; refused for good,
// the entry is marked; otherwise they wait there for the next send.
void SettleAnswers(const std::string& run, bool ok) {
    try {
        Outbox outbox = Outbox::InDataDirectory();
        const UserCreator* users = UserCreator::Existing();
        const FileUploader* uploader = FileUploader::Existing();
        if (ok) {
            outbox.Arrived(run, {Outbox::kSignUp}, users ? users->userid : std::nullopt);
        } else if (uploader && uploader->lastFailure == FileUploader::Failure::Refused) {
            outbox.MarkRefused(run, RefusalReason(Outbox::kSignUp, uploader->lastStatus));
        } else if (users && users->isRegistered) {
            outbox.Arrived(run, {}, users->userid);
        }
    } catch (const std::exception& e) {
        Report(std::string("Outbox write failed: ") + e.what());
    }
}

// The digits of a number as a person reading Persian reads them.
std::string PersianNumber(int n) {
    static const char* const kDigits[] = {"۰", "۱", "۲", "۳", "۴", "۵", "۶", "۷", "۸", "۹"};
    std::string text;
    for (char c : std::to_string(n)) text += c >= '0' && c <= '9' ? kDigits[c - '0'] : std::string(1, c);
    return text;
}

// The answers as written, in the run's own folder, which keeps them after the next run's sign-up replaces
// SignUp.txt.
void KeepInRunFolder(const std::string& run, const std::string& answers) {
    try {
        RunArchive::Keep(run, SignUpHandler::kFileName, answers);
    } catch (const std::exception& e) {
        Report(std::string("Run folder write failed: ") + e.what());
    }
}

}  // namespace

void SignUpHandler::Awake() {
    answerBases.clear();
    GameObject* root = questionairesParent.get();
    if (!root) return;
    std::vector<AnswerBase*> visible;
    root->GetComponentsInChildren<AnswerBase>(visible);
    for (AnswerBase* widget : visible) answerBases.push_back(widget->SelfRef<AnswerBase>());
}

std::string SignUpHandler::BuildText() {
    std::string text;
    for (const auto& widget : answerBases)
        if (AnswerBase* w = widget.get()) text += w->GetAnswer() + "\n\n";
    return text;
}

void SignUpHandler::SignUp() {
    if (submitted_) return;
    submitted_ = true;
    if (sendAnswers) {
        UserCreator* creator = userCreator.get();
        if (!creator) creator = UserCreator::Instance();
        if (creator) creator->CreateUser();
    }
    if (GameObject* view = viewPort.get()) view->SetActive(false);
    if (GameObject* w = wait.get()) w->SetActive(true);
    StartCoroutine("SignUp", Submit());
}

Routine SignUpHandler::Submit() {
    const std::string text = BuildText();
    std::string file = text;
    std::string failure;
    std::string path;
    try {
        path = PathCombine(PersistentDataPath(), kFileName);
        if (DirectoryExists(path)) DeleteDirectory(path);
        WriteAllText(path, text);
    } catch (const std::exception& e) {
        failure = e.what();
    }
    co_await NextFrame{};  // the write's completion is taken up on the next frame, as an awaited write is
    if (failure.empty()) {
        try {
            file = ReadAllText(path);
        } catch (const std::exception& e) {
            failure = e.what();
        }
    }
    if (!failure.empty()) {
        Report("Sign-up write failed: " + failure + "; the answers are sent from memory");
        file = text;
    }
    if (!sendAnswers) {
        // Nothing is sent, but the run has a key and a name all the same, which its tables are held under
        // should it be cut short.
        std::optional<std::string> name;
        if (SimpleBlankSpaceAnswer* box = nameBox.get()) name = box->answer;
        if (OutboxRun* run = OutboxRun::Instance()) KeepInRunFolder(run->Begin(name), file);
        OnComplete(false);
        co_return;
    }
    FileUploader* uploader = FileUploader::Instance();
    if (!uploader) {
        OnComplete(false);
        co_return;
    }
    std::optional<std::string> location;
    if (SimpleBlankSpaceAnswer* name = nameBox.get()) location = name->answer;
    UserCreator* creator = userCreator.get();
    if (!creator) creator = UserCreator::Instance();
    // The answers wait in the outbox from now on, until the server has taken them, with the label their
    // upload carries (the uploader keeps the first one it was given).
    std::optional<std::string> run;
    try {
        if (OutboxRun* outboxRun = OutboxRun::Instance())
            run = outboxRun->Open(file, uploader->hasLocation ? uploader->location : location,
                                  creator ? creator->userid : std::nullopt, creator && creator->isRegistered);
    } catch (const std::exception& e) {
        Report(std::string("Outbox write failed: ") + e.what());
    }
    if (run) KeepInRunFolder(*run, file);
    auto answered = std::make_shared<bool>(false);
    std::function<void(bool)> done = [self = SelfRef<SignUpHandler>(), run, answered](bool ok) {
        *answered = true;
        if (run) SettleAnswers(*run, ok);
        if (SignUpHandler* handler = self.get()) handler->OnComplete(ok);
    };
    uploader->StartCoroutine("PostRequest", uploader->PostRequest(file, kUploadName, done, location));
    // The user the answers go under, as soon as the server knows it: sent again from the outbox, they go
    // under the same one, so that the server can tell a repeat of an upload it has taken already. Until the
    // upload answers, the wait indicator follows the registration's tries: each new user is a new try.
    const int tries = std::max(uploader->uploadAttempts, 1);
    shownRetry_ = uploader->latestRetry.serial;
    std::optional<std::string> user = creator ? creator->userid : std::nullopt;
    int attempt = 1;
    bool noted = false;
    while (creator && !*answered) {
        if (creator->userid != user) {
            user = creator->userid;
            ++attempt;
        }
        if (creator->isRegistered && !noted) {
            noted = true;
            if (run) {
                try {
                    Outbox::InDataDirectory().Arrived(*run, {}, creator->userid);
                } catch (const std::exception& e) {
                    Report(std::string("Outbox write failed: ") + e.what());
                }
            }
        }
        ShowProgress(*creator, attempt, tries);
        co_await NextFrame{};
    }
}

void SignUpHandler::ShowProgress(const UserCreator& creator, int attempt, int tries) {
    GameObject* control = goOnWithoutServer.get();
    const FileUploader* uploader = FileUploader::Existing();
    const bool offline = uploader && uploader->offline;
    if (creator.isRegistered) {
        // The server has the user: what is left is the answers' own upload. Until an attempt of it fails
        // there is nothing to go on from.
        Text* status = waitStatus.get();
        if (!shownRegistered_) {
            shownRegistered_ = true;
            if (control) control->SetActive(false);
            if (status && !status->text.empty())
                status->text = "ثبت‌نام شد، پاسخ‌ها فرستاده می‌شوند…";
        }
        if (!uploader || uploader->latestRetry.serial == shownRetry_ ||
            uploader->latestRetry.fileName != kUploadName)
            return;
        shownRetry_ = uploader->latestRetry.serial;
        if (status) status->text = RetryStatusText(uploader->latestRetry);
        if (control && !offline) control->SetActive(true);
        return;
    }
    if (!creator.failed || attempt == shownAttempt_) return;
    shownAttempt_ = attempt;
    const std::string why =
        creator.unreachable ? "The server cannot be reached" : "The server did not register";
    if (ScreenDebug* screen = ScreenDebug::Instance())
        screen->Debug(fmt::format("{0}, try {1} of {2}", why, attempt, tries));
    if (Text* status = waitStatus.get())
        status->text = fmt::format(
            "{0}، تلاش {1} از {2}",
            creator.unreachable ? "سرور در دسترس نیست" : "سرور ثبت‌نام را نپذیرفت",
            PersianNumber(attempt), PersianNumber(tries));
    if (control && !offline) control->SetActive(true);
}

void SignUpHandler::GoOnWithoutServer() {
    if (!submitted_) return;
    if (FileUploader* uploader = FileUploader::Instance()) uploader->GoOffline();
    if (ScreenDebug* screen = ScreenDebug::Instance())
        screen->Debug("Going on without the server: the answers and the results wait in the outbox");
    if (GameObject* control = goOnWithoutServer.get()) control->SetActive(false);
    if (Text* status = waitStatus.get())
        status->text =
            "بدون سرور ادامه می‌دهیم؛ نتیجه‌ها بعداً فرستاده "
            "می‌شوند";
}

void SignUpHandler::OnComplete(bool) { StartCoroutine("NextScene", NextScene()); }

Routine SignUpHandler::NextScene() {
    co_await WaitSeconds{0};
    Engine& engine = Engine::Get();
    engine.LoadScene(engine.activeSceneIndex() + 1);
}

}  // namespace fishtap
