#pragma once
// A single choice among options: turning one option on turns every other one off and makes its text the
// answer; turning the chosen one off again leaves no choice and the no-answer text.
#include <string>
#include <vector>

#include "signup/AnswerBase.h"
#include "signup/ToggleAnswer.h"

namespace fishtap {

class CheckBoxAnswer : public AnswerBase {
  public:
    std::vector<Ref<ToggleAnswer>> toggleAnswers;
    std::vector<std::string> toggleAnswersStrings;  // authored, one per option

    void Init() override;
    std::string GetAnswer() override;
    void Answered(bool active, int toggleIndex);

  protected:
    // Makes `options` this widget's options, in order: owner, index, text, subscription, off.
    void PrepareOptions(const std::vector<ToggleAnswer*>& options);
};

}  // namespace fishtap
