// libFuzzer target: editing our one entry inside another program's JSON
// file. Whatever the text, an edit either is not attempted (not an object,
// a repeated key) or leaves JSON whose other members are exactly the old
// ones, in their order, with our entry set; removing it again leaves the
// server map's other members as they were.
#include "core/links/agents/json_text_edit.h"

#include "base/codec/codec.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace mirvane::base::codec;
using mirvane::core::has_repeated_keys;
using mirvane::core::JsonTextDoc;

namespace {

Object without(const Object& members, std::string_view key) {
  Object out;
  for (const auto& m : members) {
    if (m.key != key) out.push_back(m);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  auto doc = JsonTextDoc::parse(text);
  if (!doc || !doc->root().is_object() || has_repeated_keys(doc->root())) return 0;
  const Value before = doc->root();
  const Value* servers = before.find("mcpServers");
  if (servers && (!servers->is_object() || has_repeated_keys(*servers))) return 0;
  Value entry = Value::object();
  entry.set("command", "/opt/m/bin/mirvane");
  entry.set("args", Value(Array{"mcp", "--domains", "browser"}));

  doc->set_member("mcpServers", "mirvane_automation", entry);
  auto after = parse(doc->text(), Keys::keep_repeated);
  if (!after || !after->is_object()) __builtin_trap();
  if (without(after->as_object(), "mcpServers") != without(before.as_object(), "mcpServers")) __builtin_trap();
  const Value* map = after->find("mcpServers");
  if (!map || !map->is_object()) __builtin_trap();
  const Value* ours = map->find("mirvane_automation");
  if (!ours || !(*ours == entry)) __builtin_trap();
  const Object others_before = servers ? without(servers->as_object(), "mirvane_automation") : Object{};
  if (without(map->as_object(), "mirvane_automation") != others_before) __builtin_trap();

  doc->remove_member("mcpServers", "mirvane_automation");
  auto removed = parse(doc->text(), Keys::keep_repeated);
  if (!removed || !removed->is_object()) __builtin_trap();
  const Value* map2 = removed->find("mcpServers");
  if (!map2 || !map2->is_object() || map2->find("mirvane_automation")) __builtin_trap();
  if (map2->as_object() != others_before) __builtin_trap();
  return 0;
}
