// A thread's leading transcript items kept as the JSON text the service
// sent, undecoded until a view asks for the whole transcript, or only
// counted when the service withheld them (its snapshot's `withheld`) until
// the desktop asks for the thread whole. The mirror decodes a thread's last
// items, as many as the sidebar and the composer read
// (core/model/desktop_core/transcript_tail.h), and holds the rest this way.
#pragma once

#include "base/result.h"
#include "core/model/threads/chat_item.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane::desktop {

struct HeldItems {
  // A JSON array of the items; empty when the service withheld them.
  std::string json;
  // How many items it holds.
  size_t count = 0;

  bool withheld() const { return json.empty() && count > 0; }
};

// Reads a JSON array's text as items, as a snapshot's thread reads them.
base::Result<std::vector<core::ChatItem>> decode_items(std::string_view json);

// A thread's items from their JSON array text: the last items decoded into
// `tail`, the leading ones held (`count` 0 when none are). Fails when the
// text is not an array or a decoded item does not read; the held text is
// scanned, not read.
base::Result<HeldItems> hold_leading_items(std::string json, std::vector<core::ChatItem>& tail);

}  // namespace mirvane::desktop
