#include "signup/SimpleBlankSpaceAnswer.h"

namespace fishtap {

void SimpleBlankSpaceAnswer::Init() {
    AnswerBase::Init();
    BlankBoxAnswer* box = gameObject().GetComponentInChildren<BlankBoxAnswer>();
    blankBoxAnswer = box ? box->SelfRef<BlankBoxAnswer>() : Ref<BlankBoxAnswer>{};
    if (!box) return;
    if (InputField* field = box->answerInputField.get(); field && !listener_) {
        field_ = box->answerInputField;
        listener_ =
            field->onEndEdit.AddListener([self = SelfRef<SimpleBlankSpaceAnswer>()](const std::string& t) {
                if (SimpleBlankSpaceAnswer* widget = self.get()) widget->Answer(t);
            });
    }
    box->Init("");
}

void SimpleBlankSpaceAnswer::OnDestroy() {
    if (InputField* field = field_.get(); field && listener_) field->onEndEdit.RemoveListener(listener_);
    listener_ = 0;
}

}  // namespace fishtap
