// libFuzzer target: what outside parties hand the sign-in: the browser's
// request head on the loopback callback, a line pasted into the terminal,
// the account site's exchange reply, and the credential file wumbra.json.
// Each reader answers without crashing; a judgement always carries one of
// the statuses it can send, and a credential file that reads writes a text
// that reads back the same.
#include "base/codec/codec.h"
#include "core/links/remote/sign_in_callback.h"
#include "core/links/remote/sign_in_text.h"
#include "core/links/remote/site_exchange.h"
#include "wumbra/relay/relay_account.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using namespace mirvane::core::remote;
namespace codec = mirvane::base::codec;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // The first byte picks the session state the input is judged against.
  const std::string state = size > 0 && (data[0] & 1) ? "st-1" : "";
  for (auto style : {CallbackStyle::command_line, CallbackStyle::desktop}) {
    CallbackJudgement j = judge_sign_in_callback(text, state, style);
    if (j.status != 0 && j.status != 200 && j.status != 400 && j.status != 404 && j.status != 500)
      __builtin_trap();
    if (j.status != 0 && j.page.empty()) __builtin_trap();
  }
  (void)parse_pasted_sign_in(text, state);
  (void)exchange_outcome(200, std::string(text));
  (void)exchange_outcome(401, std::string(text));
  auto account = codec::from_json<wumbra::RelayAccount>(text);
  if (!account) return 0;
  auto written = codec::to_json(*account);
  if (!written) return 0;  // text the writer refuses (not UTF-8)
  auto again = codec::from_json<wumbra::RelayAccount>(*written);
  if (!again) __builtin_trap();
  auto rewritten = codec::to_json(*again);
  if (!rewritten || *rewritten != *written) __builtin_trap();
  return 0;
}
