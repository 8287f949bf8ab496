#include "core/links/pty_host/mux_meta.h"

namespace mirvane::core {

base::codec::Value MuxMeta::to_json_value() const {
  auto v = base::codec::to_value(*this);
  // Every member is plain text or a number: writing cannot fail but for
  // text that is not UTF-8, which a parsed reply never holds.
  return v.ok() ? std::move(v).value() : base::codec::Value::object();
}

}  // namespace mirvane::core
