#include "signup/ContentHandler.h"

namespace fishtap {

std::vector<Questionnaire*> ContentHandler::GetQuestionnaires() {
    std::vector<Questionnaire*> rows;
    gameObject().GetComponentsInChildren<Questionnaire>(rows);
    if (rows.empty()) return rows;
    RectTransform* first = rows.front()->rectTransform();
    Vector2 origin = first ? first->anchoredPosition : Vector2{0, 0};
    for (size_t k = 1; k < rows.size(); ++k) {
        size_t slot = rowsPerPage > 0 ? k % static_cast<size_t>(rowsPerPage) : k;
        if (RectTransform* rt = rows[k]->rectTransform())
            rt->anchoredPosition = {origin.x, origin.y - static_cast<float>(slot) * spacing};
    }
    return rows;
}

}  // namespace fishtap
