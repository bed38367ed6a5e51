#include "signup/AnswerBase.h"

namespace fishtap {

void AnswerBase::Init() {
    answer = kNoAnswer;
    if (Text* label = questionText.get()) label->text = question;
}

std::string AnswerBase::GetAnswer() { return question + "    " + answer; }

}  // namespace fishtap
