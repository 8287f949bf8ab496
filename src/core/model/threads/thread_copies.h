// Views of a thread that travel without its transcript: the thread without
// its items, the JSON text of its summary, and its seven editable values.
#pragma once

#include "base/result.h"
#include "core/model/threads/thread.h"
#include "core/model/threads/thread_files.h"

#include <string>

namespace mirvane::core {

// A copy of the thread with an empty item list; the items are not copied.
Thread thread_without_items(const Thread& thread);

// Makes `to` what thread_without_items(`from`) is, keeping `to`'s items
// as they are; a group chat state `to` holds is brought up to date in place
// (Value::assign_changed), so a chat's long message list is walked, not
// copied again.
void thread_assign_without_items(Thread& to, const Thread& from);

// The compact JSON text of the thread's summary: `id`, `creation_key`,
// `title`, `project`, `machine`, `machine_name`, `workspace`, `agent`,
// `access`, `model`, `effort`, `session_epoch`, `start_branch`, `settled`,
// `task`, `bot`, `member_of`, `updated_at`, each as the thread's writer
// writes it and left out where that writer leaves it out.
base::Result<std::string> thread_summary_to_json(const Thread& thread);

// The thread's editable values.
Patch thread_patch_of(const Thread& thread);

}  // namespace mirvane::core
