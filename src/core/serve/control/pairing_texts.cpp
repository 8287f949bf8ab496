#include "core/serve/control/pairing_texts.h"

#include "base/unicode_case.h"
#include "core/model/i18n/i18n.h"


namespace mirvane::core {

using base::unicode_lower;

std::string pairing_requests_reply(const std::vector<PendingPairRequest>& requests) {
  if (requests.empty()) return i18n_translate_owned("No device is asking to connect");
  std::string out;
  for (const auto& r : requests) {
    if (!out.empty()) out += '\n';
    out += i18n_translate_fmt("{name}  code {code}", {{"name", r.name}, {"code", r.check_code}});
  }
  return out;
}

base::Result<std::string> pairing_accept_match(std::string_view query,
                                               const std::vector<PendingPairRequest>& requests) {
  const std::string lowered = unicode_lower(query);
  const PendingPairRequest* match = nullptr;
  size_t matches = 0;
  for (const auto& r : requests) {
    if (unicode_lower(r.name) == lowered || r.public_key == query || r.check_code == query) {
      match = &r;
      ++matches;
    }
  }
  if (matches == 1) return match->public_key;
  const std::string shown(query);
  if (matches == 0)
    return base::Error(
        i18n_translate_fmt("no device named {query} is asking to connect (see `mirvane requests`)", {{"query", shown}}));
  return base::Error(i18n_translate_fmt("several devices are called {query}; accept by code", {{"query", shown}}));
}

base::Result<std::string> pairing_accept_reply(const std::optional<std::string>& accepted_name) {
  if (!accepted_name) return base::Error(i18n_translate_owned("that request is gone"));
  return i18n_translate_fmt("Connected to {name}", {{"name", *accepted_name}});
}

std::string pairing_invite_reply(std::string_view code, InviteReach reach) {
  std::string reply = i18n_translate_fmt(
      "{code}\n\nOn the other machine: mirvane pair <this code> (or paste it in its Settings → Devices). It works for "
      "10 minutes.",
      {{"code", std::string(code)}});
  if (reach == InviteReach::this_computer)
    reply += "\n\n" + i18n_translate_owned(
                           "Warning: this machine has no network address another machine can reach, only 127.0.0.1, "
                           "so the code works only for another Mirvane home on this computer. Connect to a network "
                           "(or sign in, so the relay can carry the pairing) and run mirvane invite again.");
  if (reach == InviteReach::nowhere)
    reply += "\n\n" + i18n_translate_owned(
                           "Warning: the device port is not listening, so the code carries no address and pairing "
                           "with it will fail.");
  return reply;
}

}  // namespace mirvane::core
