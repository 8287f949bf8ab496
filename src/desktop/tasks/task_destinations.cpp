/*
 * Works out which destinations the task editor can offer and which one it shows as current. The
 * options depend on the kind of the present destination, and their names come from the editor's
 * origin thread or the caller's lookup. Matching the current option compares values against that
 * list, so both must follow the same rules for the fresh flag.
 */
#include "desktop/tasks/task_destinations.h"

namespace mirvane::desktop {

std::optional<std::string> task_editor_target_name(const TaskEditor& editor, const core::Target& target,
                                                   const TargetNameLookup& lookup) {
  if (target.kind == core::Target::Kind::Thread && editor.origin_thread_id == target.thread &&
      editor.origin_thread_title)
    return editor.origin_thread_title;
  return lookup ? lookup(target) : std::nullopt;
}

std::vector<DestinationOption> task_editor_destination_options(const TaskEditor& editor,
                                                               const TargetNameLookup& lookup) {
  using K = core::Target::Kind;
  std::vector<DestinationOption> out;
  const core::Target& d = editor.destination;
  auto add = [&](core::Target t, bool fresh, const std::string& name) {
    // The label has to be made before the next line moves t away.
    std::string label = task_destination_label(t, fresh, name);
    out.emplace_back(std::move(t), fresh, std::move(label));
  };
  if (d.kind == K::Bot) {
    const std::string name = task_editor_target_name(editor, d, lookup).value_or("");
    add(d, true, name);
    add(d, false, name);
    return out;
  }
  if (d.kind == K::Group) {
    add(d, false, task_editor_target_name(editor, d, lookup).value_or(""));
    return out;
  }
  add(core::Target{}, false, "");
  std::optional<core::Target> known;
  std::string name;
  if (d.kind == K::Thread) {
    known = d;
    // With a new thread as destination, the origin thread still supplies the two thread options,
    // so the user can switch back to it.
    name = task_editor_target_name(editor, d, lookup).value_or("");
  } else if (editor.origin_thread_id && editor.origin_thread_title) {
    core::Target t;
    t.kind = K::Thread;
    t.thread = *editor.origin_thread_id;
    known = t;
    name = *editor.origin_thread_title;
  }
  if (known) {
    add(*known, false, name);
    add(*known, true, name);
  }
  return out;
}

std::optional<size_t> task_editor_current_option(const TaskEditor& editor,
                                                 const std::vector<DestinationOption>& options) {
  using K = core::Target::Kind;
  // Fresh counts only for threads and bots, as in task_editor_build. A flag left over on a group
  // would otherwise match no option.
  const bool fresh = editor.fresh && (editor.destination.kind == K::Thread || editor.destination.kind == K::Bot);
  for (size_t i = 0; i < options.size(); ++i)
    if (options[i].destination == editor.destination && options[i].fresh == fresh) return i;
  return std::nullopt;
}

}  // namespace mirvane::desktop
