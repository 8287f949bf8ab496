// Puts one of the panel's questions to the user: a window-modal warning
// with the prompt's title and text, the confirming button and "Cancel"
// (the default). `confirmed` runs only after the confirming button.
#pragma once

#include "desktop/panel/agent_panel_request.h"

#include <functional>

class QWidget;

namespace mirvane::desktop {

void ask_to_confirm(QWidget* parent, const ConfirmPrompt& prompt, std::function<void()> confirmed);

}  // namespace mirvane::desktop
