#include "platform/listening_sockets.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>

namespace mirvane::platform {

namespace {

std::optional<uint64_t> parse_number(std::string_view text, int base) {
  if (text.empty() || text.size() > 16) return std::nullopt;
  uint64_t v = 0;
  for (char c : text) {
    int d = (c >= '0' && c <= '9') ? c - '0'
            : (base == 16 && c >= 'A' && c <= 'F') ? c - 'A' + 10
            : (base == 16 && c >= 'a' && c <= 'f') ? c - 'a' + 10
                                                    : -1;
    if (d < 0) return std::nullopt;
    v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
  }
  return v;
}

std::string read_all(const char* path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

std::vector<ListeningSocket> listening_sockets_in_table(std::string_view table) {
  std::vector<ListeningSocket> out;
  std::istringstream in{std::string(table)};
  std::string line;
  std::getline(in, line);  // the column headings
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode))
      continue;
    if (state != "0A") continue;  // LISTEN
    auto colon = local.rfind(':');
    if (colon == std::string::npos) continue;
    auto port = parse_number(std::string_view(local).substr(colon + 1), 16);
    auto node = parse_number(inode, 10);
    if (!port || *port > 65535 || !node || *node == 0) continue;
    out.push_back({*node, static_cast<uint16_t>(*port)});
  }
  return out;
}

std::set<uint16_t> listening_ports_of(const std::vector<pid_t>& pids) {
  std::map<uint64_t, uint16_t> listening;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"})
    for (const auto& s : listening_sockets_in_table(read_all(table))) listening[s.inode] = s.port;
  std::set<uint16_t> out;
  constexpr std::string_view kSocket = "socket:[";
  for (pid_t pid : pids) {
    std::error_code ec;
    std::filesystem::directory_iterator fds("/proc/" + std::to_string(pid) + "/fd", ec);
    if (ec) continue;
    for (const auto& fd : fds) {
      std::error_code lec;
      const std::string target = std::filesystem::read_symlink(fd.path(), lec).string();
      if (lec || !target.starts_with(kSocket) || target.back() != ']') continue;
      auto node = parse_number(std::string_view(target).substr(kSocket.size(), target.size() - kSocket.size() - 1), 10);
      if (!node) continue;
      if (auto it = listening.find(*node); it != listening.end()) out.insert(it->second);
    }
  }
  return out;
}

}  // namespace mirvane::platform
