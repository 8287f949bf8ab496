// The transcripts of a snapshot reply's threads, cut out of its JSON text
// before the rest is read: the rest reads as a snapshot whose threads have
// no items, and each thread's items stay text until the mirror decodes
// them (desktop/mirror/held_items.h).
//
// Plain functions on text: no parsing into values, no allocation beyond
// the results.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane::desktop {

struct CutReply {
  // The reply with every thread's `items` value written as `[]`.
  std::string rest;
  // The cut values' texts, in the order of the `threads` array.
  std::vector<std::string> items;
};

// Cuts the `items` of each element of the top-level object's `threads`
// array. None when the reply is not such an object, when a thread is not an
// object, when a key is given twice where a cut depends on it, or when the
// text does not scan as JSON: the caller then reads the reply whole, and its
// reader reports what is wrong. The values are scanned, not checked: a
// cut value may still fail to read as items.
std::optional<CutReply> cut_thread_items(std::string_view reply);

// The elements of a JSON array's text, each as its text; none when the text
// is not an array that scans.
std::optional<std::vector<std::string_view>> json_array_elements(std::string_view array);

}  // namespace mirvane::desktop
