/*
 * Keeps two in-memory tables by server id under one mutex: the last contact with its optional
 * error, and holds that make a failed setup wait. Repeated failures lengthen a hold, and a check
 * returns the stored error until it runs out. Callers pass in the time and get copies.
 */
#include "core/links/ssh/ssh_contact.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace mirvane::core {

namespace {

struct Hold {
  base::Error error;
  SshClock::time_point until;
  SshClock::duration length{};
};

struct Tables {
  std::mutex mu;
  std::map<std::string, SshContact, std::less<>> contacts;
  std::map<std::string, Hold, std::less<>> holds;
};

// Allocated once and not freed, so calls made while statics are being destroyed still find live
// tables.
Tables& tables() {
  static Tables* t = new Tables;
  return *t;
}

}  // namespace

void ssh_contact_record(const std::string& id, std::optional<std::string> error, SshClock::time_point now) {
  Tables& t = tables();
  std::lock_guard lock(t.mu);
  t.contacts[id] = SshContact{now, std::move(error)};
}

std::optional<SshContact> ssh_last_contact(const std::string& id) {
  Tables& t = tables();
  std::lock_guard lock(t.mu);
  auto it = t.contacts.find(id);
  if (it == t.contacts.end()) return std::nullopt;
  return it->second;
}

void ssh_setup_hold(const std::string& id, base::Error error, SshClock::time_point now) {
  Tables& t = tables();
  std::lock_guard lock(t.mu);
  auto it = t.holds.find(id);
  SshClock::duration length = kSshHoldFirst;
  // The length doubles even if the old hold has run out: first, twice, four times, up to the
  // longest. Only erasing the entry starts over.
  if (it != t.holds.end())
    length = std::min<SshClock::duration>(it->second.length * 2, kSshHoldLongest);
  t.holds.insert_or_assign(id, Hold{std::move(error), now + length, length});
}

std::optional<base::Error> ssh_setup_held(const std::string& id, SshClock::time_point now) {
  Tables& t = tables();
  std::lock_guard lock(t.mu);
  auto it = t.holds.find(id);
  // An expired hold stays stored, since its length is the base for the next doubling.
  if (it == t.holds.end() || now >= it->second.until) return std::nullopt;
  return it->second.error;
}

void ssh_setup_release(const std::string& id) {
  Tables& t = tables();
  std::lock_guard lock(t.mu);
  t.holds.erase(id);
}

void ssh_contact_forget(const std::string& id) {
  Tables& t = tables();
  std::lock_guard lock(t.mu);
  t.holds.erase(id);
  t.contacts.erase(id);
}

}  // namespace mirvane::core
