#include "signup/BlankBoxAnswer.h"

namespace fishtap {

void BlankBoxAnswer::Init(const std::string& label) {
    question = label;
    if (Text* hint = placeHolder.get()) hint->text = label;
}

std::string BlankBoxAnswer::GetDetailedAnswer() const { return answer.value_or("") + "  " + question; }

void BlankBoxAnswer::Start() {
    InputField* field = answerInputField.get();
    if (!field || listener_) return;
    listener_ = field->onEndEdit.AddListener([self = SelfRef<BlankBoxAnswer>()](const std::string& text) {
        if (BlankBoxAnswer* box = self.get()) box->OnRecieveAnswer(text);
    });
}

void BlankBoxAnswer::OnDestroy() {
    if (InputField* field = answerInputField.get(); field && listener_)
        field->onEndEdit.RemoveListener(listener_);
    listener_ = 0;
}

}  // namespace fishtap
