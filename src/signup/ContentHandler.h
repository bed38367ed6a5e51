#pragma once
// Stacks the visible question rows under it: the first stays where it is, each further one `spacing` layout
// units below the one before, starting again at the top after every rowsPerPage rows.
#include <vector>

#include "signup/Questionnaire.h"

namespace fishtap {

class ContentHandler : public Component {
  public:
    float spacing = 0;
    // Rows that go on one page; a row after a full page starts again at the top (0: all in one column).
    int rowsPerPage = 0;

    // The visible rows in scene order, laid out.
    std::vector<Questionnaire*> GetQuestionnaires();
};

}  // namespace fishtap
