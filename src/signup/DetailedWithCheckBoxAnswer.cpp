#include "signup/DetailedWithCheckBoxAnswer.h"

namespace fishtap {

void DetailedWithCheckBoxAnswer::Init() {
    CheckBoxAnswer::Init();
    std::vector<ToggleAnswer*> visible;
    gameObject().GetComponentsInChildren<ToggleAnswer>(visible, false);
    PrepareOptions(visible);
    blankBoxes = LabelBoxes(gameObject(), blankBoxesQuestion, false);
    answer = kNoAnswer;
}

std::string DetailedWithCheckBoxAnswer::GetAnswer() {
    question = question + "    " + answer + "    " + "   " + DetailedBoxes(blankBoxes);
    return question;
}

}  // namespace fishtap
