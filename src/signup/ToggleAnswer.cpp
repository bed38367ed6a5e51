#include "signup/ToggleAnswer.h"

#include "signup/CheckBoxAnswer.h"

namespace fishtap {

void ToggleAnswer::Init(const std::string& text) {
    answer = text;
    if (Text* label = answerText.get()) label->text = text;
    if (!checkBoxAnswer || !toggle) return;
    // Prepared again (a detailed choice prepares its visible options twice), it still tells its owner once.
    Unsubscribe();
    subscribed_ = toggle;
    listener_ = toggle->onValueChanged.AddListener([self = SelfRef<ToggleAnswer>()](bool on) {
        ToggleAnswer* option = self.get();
        if (!option) return;
        if (CheckBoxAnswer* owner = option->checkBoxAnswer.get()) owner->Answered(on, option->index);
    });
}

void ToggleAnswer::Unsubscribe() {
    if (Toggle* t = subscribed_.get(); t && listener_) t->onValueChanged.RemoveListener(listener_);
    subscribed_ = nullptr;
    listener_ = 0;
}

void ToggleAnswer::OnDestroy() { Unsubscribe(); }

}  // namespace fishtap
