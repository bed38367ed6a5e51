#include "signup/DetailedAnswer.h"

namespace fishtap {

std::string DetailedBoxes(const std::vector<Ref<BlankBoxAnswer>>& boxes) {
    std::string details;
    for (const auto& box : boxes)
        if (BlankBoxAnswer* b = box.get()) details += b->GetDetailedAnswer() + "    ";
    return details;
}

std::vector<Ref<BlankBoxAnswer>> LabelBoxes(GameObject& root, const std::vector<std::string>& labels,
                                            bool includeHidden) {
    std::vector<BlankBoxAnswer*> found;
    root.GetComponentsInChildren<BlankBoxAnswer>(found, includeHidden);
    std::vector<Ref<BlankBoxAnswer>> boxes;
    for (size_t i = 0; i < found.size(); ++i) {
        found[i]->Init(i < labels.size() ? labels[i] : std::string());
        boxes.push_back(found[i]->SelfRef<BlankBoxAnswer>());
    }
    return boxes;
}

void DetailedAnswer::Init() {
    AnswerBase::Init();
    blankBoxes = LabelBoxes(gameObject(), blankBoxesQuestion, true);
}

std::string DetailedAnswer::GetAnswer() {
    question = question + "   " + DetailedBoxes(blankBoxes);
    return question;
}

}  // namespace fishtap
