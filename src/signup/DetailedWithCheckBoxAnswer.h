#pragma once
// A single choice followed by labelled text boxes. Only the options and boxes visible when it is created
// count. Like the plain detailed answer, it keeps the entry it returned as its question.
#include <string>
#include <vector>

#include "signup/CheckBoxAnswer.h"
#include "signup/DetailedAnswer.h"

namespace fishtap {

class DetailedWithCheckBoxAnswer : public CheckBoxAnswer {
  public:
    std::vector<Ref<BlankBoxAnswer>> blankBoxes;
    std::vector<std::string> blankBoxesQuestion;

    void Init() override;
    // The question, four spaces, the choice, seven spaces, the boxes.
    std::string GetAnswer() override;
};

}  // namespace fishtap
