#include "core/links/agents/agent_homes.h"

#include "base/utf8.h"
#include "core/model/paths.h"
#include "platform/process.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace mirvane::core {

namespace {

std::atomic<const AgentHomeIsolation*> g_isolation{nullptr};

// Decodes one UTF-8 sequence at `i`; returns the code point and advances,
// or returns -1 (advancing past the maximal bad prefix) for a bad sequence.
long decode_one(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int len = 0;
  std::uint32_t cp = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    ++i;
    return -1;
  }
  std::size_t j = i + 1;
  for (int k = 1; k < len; ++k, ++j) {
    if (j >= s.size()) {
      i = j;
      return -1;
    }
    const auto b = static_cast<unsigned char>(s[j]);
    const unsigned char l = (k == 1) ? lo : 0x80, h = (k == 1) ? hi : 0xBF;
    if (b < l || b > h) {
      i = j;
      return -1;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  i = j;
  return static_cast<long>(cp);
}

// Each maximal ill-formed sequence becomes U+FFFD.
std::string utf8_lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t start = i;
    if (decode_one(s, i) < 0) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(s.substr(start, i - start));
    }
  }
  return out;
}

bool is_unicode_space(long cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 ||
         cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 ||
         cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

// True when the (valid UTF-8) text holds only white space.
bool is_blank(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    if (!is_unicode_space(decode_one(s, i))) return false;
  }
  return true;
}

std::optional<std::string> non_blank(std::string value) {
  if (is_blank(value)) return std::nullopt;
  return value;
}

std::filesystem::path captured_or_default(const std::optional<std::string>& captured,
                                          const char* folder) {
  if (captured) return std::filesystem::path(*captured);
  return user_home_dir() / folder;
}

}  // namespace

AgentHomeIsolation agent_home_isolation_capture() {
  AgentHomeIsolation rec;
  for (std::size_t i = 0; i < kIsolatedAgentVars.size(); ++i) {
    rec.env[i] = {kIsolatedAgentVars[i], platform::get_env(kIsolatedAgentVars[i])};
  }
  rec.codex_home = captured_or_default(rec.env[0].second, ".codex");
  rec.claude_config_dir = captured_or_default(rec.env[1].second, ".claude");
  rec.kiro_home = captured_or_default(rec.env[3].second, ".kiro");
  return rec;
}

bool agent_home_isolation_set(AgentHomeIsolation record) {
  auto owned = std::make_unique<AgentHomeIsolation>(std::move(record));
  const AgentHomeIsolation* expected = nullptr;
  if (!g_isolation.compare_exchange_strong(expected, owned.get(), std::memory_order_acq_rel)) {
    return false;
  }
  // Lives as long as the process: readers hold plain pointers to it.
  owned.release();
  return true;
}

const AgentHomeIsolation* agent_home_isolation() {
  return g_isolation.load(std::memory_order_acquire);
}

std::optional<std::string> env_var_effective(const AgentHomeIsolation* isolation,
                                             std::string_view name) {
  if (isolation != nullptr) {
    for (const auto& [var, value] : isolation->env) {
      if (var != name) continue;
      if (!value) return std::nullopt;
      return non_blank(utf8_lossy(*value));
    }
  }
  const std::string key(name);
  auto live = platform::get_env(key.c_str());
  if (!live || !base::is_valid_utf8(*live)) return std::nullopt;
  return non_blank(std::move(*live));
}

std::optional<std::string> env_var_effective(std::string_view name) {
  return env_var_effective(agent_home_isolation(), name);
}

AgentConfigHomes agent_config_homes(const AgentHomeIsolation* isolation) {
  if (isolation != nullptr) {
    return {isolation->claude_config_dir, isolation->codex_home, isolation->kiro_home};
  }
  auto path_of = [&](const char* var) -> std::optional<std::filesystem::path> {
    auto v = env_var_effective(nullptr, var);
    if (!v) return std::nullopt;
    return std::filesystem::path(*v);
  };
  return {path_of("CLAUDE_CONFIG_DIR"), path_of("CODEX_HOME"), path_of("KIRO_HOME")};
}

AgentConfigHomes agent_config_homes() { return agent_config_homes(agent_home_isolation()); }

}  // namespace mirvane::core
