#include "core/model/threads/thread_new.h"

#include "base/utf8.h"
#include "base/uuid.h"
#include "core/model/threads/thread_paths.h"

namespace mirvane::core {

Thread thread_new(std::optional<std::filesystem::path> project, std::string agent,
                  AccessLevel access) {
  // The id is the UUID's low 53 bits: its last 8 bytes, big-endian.
  const base::Uuid u = base::uuid_v4();
  std::uint64_t bits = 0;
  for (size_t i = 8; i < u.size(); ++i) bits = (bits << 8) | u[i];
  Thread t;
  t.id = bits & ((std::uint64_t{1} << 53) - 1);
  t.creation_key = base::uuid_hyphenated(u);
  t.title = "New thread";
  t.project = std::move(project);
  t.agent = std::move(agent);
  t.access = access;
  t.updated_at = unix_now();
  return t;
}

std::string thread_title_from_prompt(std::string_view prompt) {
  std::string_view line = prompt.substr(0, prompt.find('\n'));
  if (line.size() < prompt.size() && line.ends_with('\r')) line.remove_suffix(1);
  size_t i = 0;
  for (int chars = 0; i < line.size() && chars < 60; ++chars) {
    char32_t c;
    size_t n = base::utf8_decode_at(line, i, c);
    i += n ? n : 1;  // a byte that is not UTF-8 counts as one character
  }
  return std::string(line.substr(0, i));
}

}  // namespace mirvane::core
