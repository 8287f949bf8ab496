/*
 * Computes the folded events or the JSON text of a scan view inside a memo's callback, so the work
 * is left out when the memo already holds that view's answer.
 */
#include "core/links/usage/usage_fold_memo.h"

#include "base/codec/codec.h"
#include "core/links/usage/usage_fold.h"

namespace mirvane::core {

std::shared_ptr<const std::vector<UsageEvent>> UsageFoldMemo::fold(const UsageScanView& view) {
  return memo_.get(view, [](const UsageScanView& v) {
    UsageFolder folder;
    v.for_each([&folder](const UsageEvent& e) { folder.add(e); });
    return folder.take();
  });
}

std::shared_ptr<const base::Result<std::string>> UsageEventsTextMemo::text(const UsageScanView& view) {
  return memo_.get(view, [](const UsageScanView& v) -> base::Result<std::string> {
    base::codec::TextWriter w;
    w.begin_array();
    v.for_each([&w](const UsageEvent& e) { base::codec::Codec<UsageEvent>::write(w, e); });
    w.end_array();
    // Checked once after the whole array; an error becomes the memo's value just as a text would.
    if (w.error()) return base::Error(*w.error());
    return w.take();
  });
}

}  // namespace mirvane::core
