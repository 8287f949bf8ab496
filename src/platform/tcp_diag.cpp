/*
 * Asks the kernel over netlink for the TCP sockets with given ports, and falls back on the text
 * tables when that gives no answer. The netlink query runs a separate dump for IPv4 and then IPv6,
 * repeating one that the kernel marked as interrupted. Both routes filter on the same ports and
 * write addresses in the same form, so their rows can be compared directly. Each dump opens its
 * own socket; the sequence counter is the only state that calls share.
 */
#include "platform/tcp_diag.h"

#include "platform/unique_fd.h"

#include <fmt/format.h>

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace mirvane::platform {
namespace {

// The address words as the text tables write them: each 32-bit word as the
// kernel holds it (network order read as this machine's word), in
// hexadecimal.
std::string address_text(const __be32* words, int family) {
  const int n = family == AF_INET ? 1 : 4;
  std::string out;
  for (int i = 0; i < n; ++i) out += fmt::format("{:08X}", static_cast<uint32_t>(words[i]));
  return out;
}

enum class Dump { done, interrupted, failed };

// One dump of `family`'s TCP sockets with these ports, its rows appended to
// `out`.
Dump dump_family(int family, uint16_t local_port, uint16_t remote_port, std::vector<TcpSocketRow>& out) {
  UniqueFd sock(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  if (sock.get() < 0) return Dump::failed;
  // An answer is made at once; the limit only bounds a kernel that never
  // answers.
  timeval limit{5, 0};
  (void)::setsockopt(sock.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);

  // Atomic because queries may run on several threads at once.
  static std::atomic<uint32_t> next_seq{1};
  const uint32_t seq = next_seq.fetch_add(1);
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  message.header.nlmsg_seq = seq;
  message.request.sdiag_family = static_cast<uint8_t>(family);
  message.request.sdiag_protocol = IPPROTO_TCP;
  // One bit per TCP state, all set, so listening and closing sockets are reported as well as
  // established ones.
  message.request.idiag_states = ~0u;
  // The kernel compares these with each socket's ports during the dump.
  message.request.id.idiag_sport = htons(local_port);
  message.request.id.idiag_dport = htons(remote_port);
  message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(sock.get(), &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) !=
      static_cast<ssize_t>(sizeof message))
    return Dump::failed;

  bool interrupted = false;
  // Aligned because the message headers are read in place from these bytes.
  alignas(nlmsghdr) std::array<char, 32 * 1024> buffer;
  for (;;) {
    sockaddr_nl from{};
    socklen_t from_len = sizeof from;
    const ssize_t n = ::recvfrom(sock.get(), buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from),
                                 &from_len);
    if (n < 0 && errno == EINTR) continue;
    // An expired receive timeout also ends here, as a negative result. The kernel sends from
    // netlink port id 0, so a datagram from any other sender fails the dump.
    if (n <= 0 || from.nl_pid != 0) return Dump::failed;
    int left = static_cast<int>(n);
    // One datagram can pack several messages and a dump can span several datagrams, so running out
    // of messages here only leads to the next receive.
    for (auto* h = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
      if (h->nlmsg_seq != seq) continue;
      if (h->nlmsg_flags & NLM_F_DUMP_INTR) interrupted = true;
      if (h->nlmsg_type == NLMSG_DONE) {
        // The closing message can carry a status; a negative one means the dump failed even though
        // rows may already have arrived.
        if (h->nlmsg_len >= NLMSG_LENGTH(sizeof(int))) {
          int error = 0;
          std::memcpy(&error, NLMSG_DATA(h), sizeof error);
          if (error < 0) return Dump::failed;
        }
        return interrupted ? Dump::interrupted : Dump::done;
      }
      if (h->nlmsg_type == NLMSG_ERROR) return Dump::failed;
      if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY || h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) continue;
      const auto* m = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
      // address_text takes its word count from the requested family, so a row of another family
      // would be written with the wrong length.
      if (m->idiag_family != family) continue;
      TcpSocketRow row;
      row.local = TcpEndpoint{address_text(m->id.idiag_src, family), ntohs(m->id.idiag_sport)};
      row.remote = TcpEndpoint{address_text(m->id.idiag_dst, family), ntohs(m->id.idiag_dport)};
      row.state = m->idiag_state;
      row.inode = m->idiag_inode;
      // Kept to the ports asked for whatever the kernel compared.
      if (row.local.port != local_port || (remote_port != 0 && row.remote.port != remote_port)) continue;
      out.push_back(std::move(row));
    }
  }
}

}  // namespace

std::optional<std::vector<TcpSocketRow>> query_tcp_sockets_netlink(uint16_t local_port, uint16_t remote_port) {
  std::vector<TcpSocketRow> out;
  for (int family : {AF_INET, AF_INET6}) {
    // A dump that met a change of the tables is taken again.
    const size_t before = out.size();
    Dump d = Dump::interrupted;
    for (int attempt = 0; attempt < 3 && d == Dump::interrupted; ++attempt) {
      // Drops the rows of an interrupted attempt, which would otherwise appear twice, but keeps
      // those of the family already finished.
      out.resize(before);
      d = dump_family(family, local_port, remote_port, out);
    }
    // One family failing discards the other's rows too, so a partial list is never returned as an
    // answer.
    if (d != Dump::done) return std::nullopt;
  }
  return out;
}

std::optional<std::vector<TcpSocketRow>> query_tcp_sockets_text(uint16_t local_port, uint16_t remote_port) {
  auto rows = read_tcp_tables();
  if (!rows) return std::nullopt;
  std::vector<TcpSocketRow> out;
  for (auto& row : *rows)
    if (row.local.port == local_port && (remote_port == 0 || row.remote.port == remote_port))
      out.push_back(std::move(row));
  return out;
}

std::optional<std::vector<TcpSocketRow>> query_tcp_sockets(uint16_t local_port, uint16_t remote_port) {
  // An empty list counts as an answer; only nullopt leads to the text tables.
  if (auto rows = query_tcp_sockets_netlink(local_port, remote_port)) return rows;
  return query_tcp_sockets_text(local_port, remote_port);
}

}  // namespace mirvane::platform
