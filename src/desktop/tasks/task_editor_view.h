// The task editor's form, drawn from the page model's editor: Name, Prompt,
// Schedule and Destination rows and a footer with the error line, Cancel
// and Save. Typed text goes into the model as it is typed; the form is
// drawn again after each choice. Read-only while a save is on its way.
#pragma once

#include "desktop/tasks/task_destinations.h"
#include "desktop/tasks/tasks_page_model.h"

#include <QWidget>

#include <functional>

namespace mirvane::desktop {

class TaskEditorView : public QWidget {
 public:
  // `names`: destination names from the mirrored state, none while there
  // is no state (then the run settings have no summary either);
  // `thread_context`: a thread's run settings.
  TaskEditorView(TasksPageModel& model, TargetNameLookup names,
                 std::function<std::optional<core::RunContext>(uint64_t thread)> thread_context,
                 QWidget* parent);
};

// "codex · full access · ~/src/app"-like summary of run settings.
std::string run_context_summary(const core::RunContext& context);

}  // namespace mirvane::desktop
