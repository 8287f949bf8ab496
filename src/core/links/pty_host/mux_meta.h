// One persistent terminal as the PTY service lists it.
#pragma once

#include "base/codec/codec.h"

#include <cstdint>
#include <optional>
#include <string>

namespace mirvane::core {

struct MuxMeta {
  std::string id;
  std::optional<std::string> cwd, title, agent, status, status_kind;
  bool exited = false;
  uint32_t pid = 0;
  uint64_t created_at = 0;
  uint64_t last_output_at = 0;

  bool operator==(const MuxMeta&) const = default;
  static constexpr auto codec_layout() {
    using namespace base::codec;
    return record("MuxMeta", required("id", &MuxMeta::id), defaulted("cwd", &MuxMeta::cwd).omit_if_none(),
                  defaulted("title", &MuxMeta::title).omit_if_none(),
                  defaulted("agent", &MuxMeta::agent).omit_if_none(),
                  defaulted("status", &MuxMeta::status).omit_if_none(),
                  defaulted("status_kind", &MuxMeta::status_kind).omit_if_none(),
                  defaulted("exited", &MuxMeta::exited), defaulted("pid", &MuxMeta::pid),
                  defaulted("created_at", &MuxMeta::created_at),
                  defaulted("last_output_at", &MuxMeta::last_output_at));
  }

  // The JSON form the command line prints: absent texts left out.
  base::codec::Value to_json_value() const;
};

}  // namespace mirvane::core
