#pragma once
// A question answered in several labelled text boxes. Its entry is the question and every box; the widget
// keeps the entry it returned as its question, so each call builds on the previous one.
#include <string>
#include <vector>

#include "signup/AnswerBase.h"
#include "signup/BlankBoxAnswer.h"

namespace fishtap {

// Each box's answer and label, each followed by four spaces.
std::string DetailedBoxes(const std::vector<Ref<BlankBoxAnswer>>& boxes);
// Collects the text boxes among `root`'s descendants and gives box i label i.
std::vector<Ref<BlankBoxAnswer>> LabelBoxes(GameObject& root, const std::vector<std::string>& labels,
                                            bool includeHidden);

class DetailedAnswer : public AnswerBase {
  public:
    std::vector<Ref<BlankBoxAnswer>> blankBoxes;
    std::vector<std::string> blankBoxesQuestion;  // authored, one per box
    Ref<InputField> answerInputField;             // set in the scene; not read

    void Init() override;
    // The question, three spaces, the boxes.
    std::string GetAnswer() override;
};

}  // namespace fishtap
