#include "signup/CheckBoxAnswer.h"

namespace fishtap {

void CheckBoxAnswer::Init() {
    AnswerBase::Init();
    std::vector<ToggleAnswer*> options;
    gameObject().GetComponentsInChildren<ToggleAnswer>(options, true);
    PrepareOptions(options);
}

void CheckBoxAnswer::PrepareOptions(const std::vector<ToggleAnswer*>& options) {
    toggleAnswers.clear();
    for (ToggleAnswer* option : options) toggleAnswers.push_back(option->SelfRef<ToggleAnswer>());
    for (size_t i = 0; i < options.size(); ++i) {
        ToggleAnswer* option = options[i];
        option->checkBoxAnswer = SelfRef<CheckBoxAnswer>();
        option->index = static_cast<int>(i);
        option->Init(i < toggleAnswersStrings.size() ? toggleAnswersStrings[i] : std::string());
        if (Toggle* t = option->toggle.get()) t->SetIsOn(false);
    }
}

std::string CheckBoxAnswer::GetAnswer() { return question + "    " + answer; }

void CheckBoxAnswer::Answered(bool active, int toggleIndex) {
    // The controls are set without telling their listeners again, so one user action is exactly this: the
    // chosen option as the user left it, every other one off.
    for (size_t i = 0; i < toggleAnswers.size(); ++i) {
        ToggleAnswer* option = toggleAnswers[i].get();
        Toggle* t = option ? option->toggle.get() : nullptr;
        if (t) t->SetIsOnWithoutNotify(static_cast<int>(i) == toggleIndex ? active : false);
    }
    ToggleAnswer* chosen = toggleIndex >= 0 && static_cast<size_t>(toggleIndex) < toggleAnswers.size()
                               ? toggleAnswers[static_cast<size_t>(toggleIndex)].get()
                               : nullptr;
    answer = active && chosen ? chosen->answer : std::string(kNoAnswer);
}

}  // namespace fishtap
