#pragma once
// Stacks the visible question rows under it: the first stays where it is, each further one `spacing` layout
// units below the one before.
#include <vector>

#include "signup/Questionnaire.h"

namespace fishtap {

class ContentHandler : public Component {
  public:
    float spacing = 0;

    // The visible rows in scene order, laid out.
    std::vector<Questionnaire*> GetQuestionnaires();
};

}  // namespace fishtap
