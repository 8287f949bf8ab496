#include "jovix/internal/store/scan.h"

#include <limits>

namespace jovix::store {

std::string cols_of(const char* alias, const char* cols) {
  std::string out;
  std::string_view rest(cols);
  while (!rest.empty()) {
    auto comma = rest.find(',');
    std::string_view col = rest.substr(0, comma);
    while (!col.empty() && col.front() == ' ') col.remove_prefix(1);
    if (!out.empty()) out += ", ";
    out += alias;
    out += '.';
    out += col;
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return out;
}

void scan_account(const Rows& rows, size_t r, size_t c, Account& a) {
  a.id = rows.text(r, c);
  a.app_id = rows.text(r, c + 1);
  a.owner = rows.text(r, c + 2);
  a.channel = rows.text(r, c + 3);
  a.external_id = rows.text(r, c + 4);
  a.credentials = rows.text(r, c + 5);
  a.status = rows.text(r, c + 6);
  a.sync_cursor = rows.text(r, c + 7);
  a.last_message_at = rows.integer(r, c + 8);
  a.created_at = rows.integer(r, c + 9);
  a.updated_at = rows.integer(r, c + 10);
}

void scan_app(const Rows& rows, size_t r, size_t c, App& a) {
  a.id = rows.text(r, c);
  a.owner_id = rows.text(r, c + 1);
  a.name = rows.text(r, c + 2);
  a.webhook_url = rows.text(r, c + 3);
  a.webhook_secret = rows.text(r, c + 4);
  a.disabled = rows.integer(r, c + 5) != 0;
  a.created_at = rows.integer(r, c + 6);
}

void scan_event(const Rows& rows, size_t r, size_t c, Event& e) {
  e.seq = rows.integer(r, c);
  e.id = rows.text(r, c + 1);
  e.app_id = rows.text(r, c + 2);
  e.type = rows.text(r, c + 3);
  e.seq_key = rows.text(r, c + 4);
  e.dedupe_key = rows.text(r, c + 5);
  e.payload = rows.text(r, c + 6);
  e.attempts = rows.integer(r, c + 7);
  e.next_attempt_at = rows.integer(r, c + 8);
  e.created_at = rows.integer(r, c + 9);
}

int64_t saturating_add(int64_t a, int64_t b) {
  int64_t out = 0;
  if (__builtin_add_overflow(a, b, &out)) {
    return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  }
  return out;
}

std::string cut_utf8(std::string_view text, size_t limit) {
  if (text.size() <= limit) return std::string(text);
  size_t end = limit;
  // Step back over continuation bytes to the lead byte of the cut character.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end));
}

}  // namespace jovix::store
