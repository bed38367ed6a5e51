#include "signup/InstructionHandler.h"

namespace fishtap {

void InstructionHandler::Show() {
    if (Image* image = instructionsImage.get()) image->sprite = instructions[static_cast<size_t>(index)];
}

void InstructionHandler::Start() {
    GameObject* panel = instructionsPanel.get();
    // Without pictures there is nothing to page: the form is there at once.
    if (instructions.empty() || index < 0 || index >= static_cast<int>(instructions.size())) {
        if (panel) panel->SetActive(false);
        return;
    }
    Show();
    if (panel) panel->SetActive(true);
}

void InstructionHandler::Next() {
    ++index;
    int count = static_cast<int>(instructions.size());
    if (index >= count) {
        if (GameObject* panel = instructionsPanel.get()) panel->SetActive(false);
        return;
    }
    if (index == count - 1)
        if (Image* image = button.get()) image->sprite = signUp;
    Show();
}

}  // namespace fishtap
