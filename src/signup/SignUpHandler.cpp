#include "signup/SignUpHandler.h"

#include <optional>

#include "core/ScreenDebug.h"
#include "net/FileUploader.h"
#include "platform/Files.h"
#include "platform/Log.h"

namespace fishtap {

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
        std::string message = "Sign-up write failed: " + failure + "; the answers are sent from memory";
        if (ScreenDebug* screen = ScreenDebug::Instance()) screen->Debug(message);
        Debug::LogError(message);
        file = text;
    }
    if (!sendAnswers) {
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
    std::function<void(bool)> done = [self = SelfRef<SignUpHandler>()](bool ok) {
        if (SignUpHandler* handler = self.get()) handler->OnComplete(ok);
    };
    uploader->StartCoroutine("PostRequest", uploader->PostRequest(file, kUploadName, done, location));
}

void SignUpHandler::OnComplete(bool) { StartCoroutine("NextScene", NextScene()); }

Routine SignUpHandler::NextScene() {
    co_await WaitSeconds{0};
    Engine& engine = Engine::Get();
    engine.LoadScene(engine.activeSceneIndex() + 1);
}

}  // namespace fishtap
