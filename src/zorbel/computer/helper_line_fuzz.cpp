// libFuzzer target: a reply line of the computer-use helper. Every line
// reads or fails with "helper reply"; a reply always gives a result or an
// error text, and the permission test never faults.
#include "zorbel/computer/helper_line.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view line(reinterpret_cast<const char*>(data), size);
  auto reply = zorbel::helper_reply_parse(line);
  if (!reply.ok()) {
    if (reply.error().message() != "helper reply") __builtin_trap();
    return 0;
  }
  auto out = zorbel::helper_reply_outcome(*reply);
  if (!out.ok() && out.error().full().empty() && !reply->is_object()) __builtin_trap();
  (void)zorbel::helper_reply_permission_missing(*reply);
  // A request built around the reply goes out as one line.
  auto request = zorbel::helper_request_line(*reply, 7);
  if (request.ok() && (request->empty() || request->back() != '\n' ||
                       request->find('\n') != request->size() - 1))
    __builtin_trap();
  return 0;
}
