/*
 * Turns JSON values sent by another device into typed requests and tickets. Each member is checked
 * for presence and type before use, and what does not fit becomes an unknown request, an error or
 * a shorter endpoint list. The pair reader also ties the code inside the request to the key its
 * sender was authenticated with, and the ticket reader turns a relative lifetime into a local
 * point in time.
 */
#include "core/links/peer/link_requests.h"

#include "base/base64.h"
#include "base/codec/codec.h"
#include "core/links/peer/pairing_code.h"

#include <algorithm>

namespace mirvane::core::peer {
namespace {

namespace codec = base::codec;
using Clock = std::chrono::steady_clock;

constexpr uint64_t kTicketKeepMargin = 60;

// Only the JSON value true counts; 1, the string "true" and a request that is not an object do
// not.
bool counts_true(const codec::Value& request, std::string_view key) {
  const codec::Value* v = request.is_object() ? request.find(key) : nullptr;
  return v && v->is_bool() && v->as_bool();
}

bool usable_host(const std::string& host) {
  if (host.empty() || host.size() > 253) return false;
  return std::all_of(host.begin(), host.end(), [](unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == ':' || c == '_' || c == '-';
  });
}

std::vector<Endpoint> cleaned_endpoints(const codec::Value* list) {
  std::vector<Endpoint> out;
  if (!list || !list->is_array()) return out;
  codec::Value first = codec::Value::array();
  const auto& all = list->as_array();
  // The limit applies before cleaning, so unusable entries use up places: if the first 16 of 20
  // entries have port 0, the result is empty even when the last four are good.
  for (std::size_t i = 0; i < all.size() && i < kMaxTicketEndpoints; ++i) first.push_back(all[i]);
  auto read = codec::from_value<std::vector<Endpoint>>(std::move(first));
  if (!read) return out;
  for (auto& e : *read)
    if (e.port != 0 && usable_host(e.host)) out.push_back(std::move(e));
  return out;
}

}  // namespace

LinkRequest read_link_request(const codec::Value& request) {
  LinkRequest out;
  // The order decides mixed requests: {"check":true,"unpair":true} is a status request and must
  // not be taken as an unpairing.
  if (counts_true(request, "check") || counts_true(request, "ping")) {
    out.kind = LinkRequestKind::status;
  } else if (counts_true(request, "unpair")) {
    out.kind = LinkRequestKind::unpair;
  } else if (const codec::Value* s = request.is_object() ? request.find("service") : nullptr;
             s && s->is_string()) {
    out.kind = LinkRequestKind::service;
    out.service = s->as_string();
  }
  return out;
}

base::Result<PendingPairRequest> read_pair_request(const std::string& public_key, const codec::Value& pair) {
  const codec::Value* invite = pair.is_object() ? pair.find("invite") : nullptr;
  if (!invite || !invite->is_string()) return base::Error("the request is incomplete");
  auto parsed = parse_authorization_code(invite->as_string());
  if (!parsed) return std::move(parsed).error();
  // Without this check a device could present another device's code as its own.
  if (parsed->public_key != public_key) return base::Error("the request does not match its sender");
  std::string name;
  if (const codec::Value* n = pair.find("name"); n && n->is_string()) name = clean_device_name(n->as_string());
  // The code's name is the fallback when the request's name is missing, is not a string or is
  // empty after cleaning.
  if (name.empty()) name = parsed->name;
  return PendingPairRequest{std::move(name), public_key, std::move(*parsed)};
}

base::Result<TicketEntry> read_ticket_reply(const codec::Value& reply, Clock::time_point received) {
  auto member = [&](std::string_view k) { return reply.is_object() ? reply.find(k) : nullptr; };
  auto decoded = [&](std::string_view k) -> std::optional<std::string> {
    const codec::Value* v = member(k);
    if (!v || !v->is_string()) return std::nullopt;
    return base::base64url_decode(v->as_string());
  };
  auto ticket = decoded("ticket");
  auto key = decoded("key");
  if (!ticket || ticket->size() != wumbra::kTicketSize || !key || key->size() != 32)
    return base::Error(kNoTicketSent);
  TicketEntry entry;
  entry.ticket.assign(ticket->begin(), ticket->end());
  std::copy(key->begin(), key->end(), entry.key.begin());
  entry.endpoints = cleaned_endpoints(member("endpoints"));
  // A missing ttl, or one that is not an unsigned integer, stays 0, so the ticket is accepted but
  // is valid only until the moment it was received.
  uint64_t ttl = 0;
  if (const codec::Value* t = member("ttl"); t && t->is_u64()) ttl = t->as_u64();
  // The cap comes before the margin, so a ttl of 5000 becomes 900 and then 840 seconds. The
  // comparison below keeps the unsigned subtraction from wrapping: a ttl of 30 gives 0.
  ttl = std::min<uint64_t>(ttl, wumbra::kTicketLifeSeconds);
  const uint64_t keep = ttl > kTicketKeepMargin ? ttl - kTicketKeepMargin : 0;
  entry.valid_until = received + std::chrono::seconds(keep);
  return entry;
}

}  // namespace mirvane::core::peer
