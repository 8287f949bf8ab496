// libFuzzer target: a chat's stored state and its message list, as they come
// back from the thread store or another device. Whatever reads writes a
// text that reads back the same, and the message list of a chat that reads
// reads as messages that write back unchanged.
#include "base/codec/codec.h"
#include "core/model/threads/chat.h"
#include "core/model/threads/group_message.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using namespace mirvane::core;
namespace codec = mirvane::base::codec;

namespace {

template <class T>
void round_trip(const T& read) {
  auto written = codec::to_json(read);
  if (!written) return;  // text the writer refuses (not UTF-8)
  auto again = codec::from_json<T>(*written);
  if (!again) __builtin_trap();
  auto rewritten = codec::to_json(*again);
  if (!rewritten || *rewritten != *written) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto messages = codec::from_json<std::vector<GroupMessage>>(text)) round_trip(*messages);
  auto chat = codec::from_json<Chat>(text);
  if (!chat) return 0;
  round_trip(*chat);
  (void)chat->group();
  (void)chat->folder();
  Chat copy = *chat;
  codec::Value& object = copy.object();
  if (!object.is_object()) __builtin_trap();
  if (const codec::Value* list = object.find("messages")) (void)group_messages_from_json_value(*list);
  return 0;
}
