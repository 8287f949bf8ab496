/*
 * Turns the text of the kernel's TCP tables into socket rows and tells whether an address is
 * loopback. Reading takes each table whole, splits it into lines and fields, and checks each field
 * it keeps before building a row. A malformed row is skipped without affecting the rest. Addresses
 * stay as the hexadecimal text of the table, so the loopback test works on digit positions.
 */
#include "platform/tcp_table.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <sstream>

namespace mirvane::platform {
namespace {

std::optional<uint64_t> parse_number(std::string_view text, unsigned base, size_t max_digits) {
  // The digit limit is what prevents overflow: 4 hexadecimal digits fit a 16-bit port, and 19
  // decimal digits stay below 2^64. In base 16, "1F90" goes 1, 31, 505, 8080.
  if (text.empty() || text.size() > max_digits) return std::nullopt;
  uint64_t v = 0;
  for (char c : text) {
    int d = (c >= '0' && c <= '9') ? c - '0'
            : (base == 16 && c >= 'A' && c <= 'F') ? c - 'A' + 10
            : (base == 16 && c >= 'a' && c <= 'f') ? c - 'a' + 10
                                                    : -1;
    if (d < 0) return std::nullopt;
    v = v * base + static_cast<uint64_t>(d);
  }
  return v;
}

// "<address>:<port>", both in hexadecimal.
std::optional<TcpEndpoint> parse_endpoint(std::string_view field) {
  const auto colon = field.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view address = field.substr(0, colon);
  // 8 digits are one IPv4 word and 32 are four IPv6 words; is_loopback relies on these lengths for
  // its fixed offsets.
  if (address.size() != 8 && address.size() != 32) return std::nullopt;
  if (!std::all_of(address.begin(), address.end(), [](unsigned char c) { return std::isxdigit(c); }))
    return std::nullopt;
  const auto port = parse_number(field.substr(colon + 1), 16, 4);
  if (!port) return std::nullopt;
  return TcpEndpoint{std::string(address), static_cast<uint16_t>(*port)};
}

char lower(char c) { return c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_hex(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

std::optional<std::string> read_all(const char* path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

bool TcpEndpoint::is_loopback() const {
  const std::string_view a = address;
  // IPv4: the first byte of the address is the last of the little-endian
  // word.
  if (a.size() == 8) return same_hex(a.substr(6, 2), "7f");
  if (a.size() != 32) return false;
  // ::1 ends in the bytes 00 00 00 01, which read as a little-endian word give "01000000".
  if (same_hex(a, "00000000000000000000000001000000")) return true;
  return same_hex(a.substr(0, 16), "0000000000000000") && same_hex(a.substr(16, 8), "ffff0000") &&
         same_hex(a.substr(30, 2), "7f");
}

std::vector<TcpSocketRow> parse_tcp_table(std::string_view table) {
  std::vector<TcpSocketRow> out;
  std::istringstream in{std::string(table)};
  std::string line;
  std::getline(in, line);  // the column headings
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    // Extraction fails on a line with fewer than ten fields; columns after the inode are ignored.
    if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode))
      continue;
    auto l = parse_endpoint(local);
    auto r = parse_endpoint(remote);
    auto st = parse_number(state, 16, 2);
    auto node = parse_number(inode, 10, 19);
    if (!l || !r || !st || !node) continue;
    out.push_back({std::move(*l), std::move(*r), static_cast<unsigned>(*st), *node});
  }
  return out;
}

std::optional<std::vector<TcpSocketRow>> read_tcp_tables() {
  std::optional<std::vector<TcpSocketRow>> out;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    auto text = read_all(table);
    if (!text) continue;
    // Created at the first table that can be read, so a readable table without sockets gives an
    // empty list rather than nullopt.
    if (!out) out.emplace();
    auto rows = parse_tcp_table(*text);
    out->insert(out->end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
  }
  return out;
}

}  // namespace mirvane::platform
