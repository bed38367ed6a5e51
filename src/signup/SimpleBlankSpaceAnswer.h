#pragma once
// A free-text answer: the first visible text box among the widget's descendants feeds it; its answer is the
// box's text whenever an edit of it ends.
#include "signup/AnswerBase.h"
#include "signup/BlankBoxAnswer.h"

namespace fishtap {

class SimpleBlankSpaceAnswer : public AnswerBase {
  public:
    Ref<BlankBoxAnswer> blankBoxAnswer;

    void Init() override;
    void Answer(const std::string& text) { answer = text; }
    void OnDestroy() override;

  private:
    Ref<InputField> field_;  // the field it listens to
    int listener_ = 0;
};

}  // namespace fishtap
