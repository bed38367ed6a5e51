#include "signup/Questionnaire.h"

namespace fishtap {

void SignUpQuestionaire::SetUp(Questionnaire& row) {
    questionnaire = row.SelfRef<Questionnaire>();
    row.SetUp(shared_from_this());
}

std::shared_ptr<SignUpQuestionaire> SignUpQuestionaire::thisQuestionnaire() const {
    Questionnaire* row = questionnaire.get();
    return row ? row->thisQuestionaire.lock() : nullptr;
}

void Questionnaire::SetUp(const std::shared_ptr<SignUpQuestionaire>& record) {
    thisQuestionaire = record;
    if (!record) return;
    if (Text* label = question.get()) label->text = record->question;
    if (Text* hint = inputFieldPlaceHolder.get()) hint->text = record->sampleAnswer;
}

void Questionnaire::OnRecieveAnswer(const std::string& text) {
    if (auto record = thisQuestionaire.lock()) record->answer = text;
}

std::string Questionnaire::GetData() const {
    auto record = thisQuestionaire.lock();
    return record ? record->answer + " : " + record->question : std::string(" : ");
}

}  // namespace fishtap
