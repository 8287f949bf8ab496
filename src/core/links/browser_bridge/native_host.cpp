/*
 * Carries messages between the browser, on standard input and output, and the bridge, on a local
 * TCP connection. The main function connects, sends the token line, starts a thread for the
 * direction from bridge to browser and itself copies frames from standard input to the bridge.
 * Both directions use descriptors of one socket, so shutting it down here also ends the relay
 * thread's reading. Errors in connecting or in the direction handled here give exit code 1;
 * otherwise the relay thread ends the process.
 */
#include "core/links/browser_bridge/native_host.h"

#include "base/codec/codec.h"
#include "base/diag.h"
#include "base/files.h"
#include "base/net/asio_names.h"
#include "core/links/browser_bridge/bridge_endpoint.h"
#include "core/links/browser_bridge/frame_relay.h"
#include "core/links/browser_bridge/native_frame.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <fmt/format.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

namespace mirvane::core {

namespace {

base::Status write_all(int fd, std::string_view bytes) {
  // write may take only part of the bytes, so the loop goes on with the rest. A signal that
  // interrupts it is no failure.
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::Error(std::strerror(errno));
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return base::ok_status();
}

// Reads up to `size` bytes; how many arrived before the end of the input.
base::Result<size_t> read_full(int fd, char* out, size_t size) {
  size_t got = 0;
  while (got < size) {
    ssize_t n = ::read(fd, out + got, size - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::Error(std::strerror(errno));
    }
    // The end of input is not an error here: the short count lets the caller tell it from a full
    // read.
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return got;
}

// The extension's frames to the bridge, until standard input ends at a
// frame boundary (true) or fails.
base::Result<bool> relay_frames(int bridge_fd) {
  for (;;) {
    char prefix[4];
    MIRVANE_TRY(got, read_full(STDIN_FILENO, prefix, sizeof prefix));
    if (got < sizeof prefix) return true;
    MIRVANE_TRY(len, native_frame_length(prefix));
    // The length has passed its check by now, so this allocates at most 32 MiB.
    std::string body(len, '\0');
    MIRVANE_TRY(body_got, read_full(STDIN_FILENO, body.data(), len));
    if (body_got < len) return base::Error("failed to fill whole buffer");
    auto line = extension_frame_line(body);
    if (!line.ok()) return std::move(line).error();
    // Frees the raw body before a write that may block, so a large message is not held twice while
    // the bridge is slow to read.
    body.clear();
    body.shrink_to_fit();
    MIRVANE_TRY_STATUS(write_all(bridge_fd, *line));
  }
}

// Connects and sends the token line; the connected socket's descriptor.
base::Result<int> connect_bridge() {
  auto text = base::read_file(browser_bridge_endpoint_path());
  if (!text.ok())
    return std::move(text).error().context("Mirvane core is not running (missing browser-bridge.json)");
  MIRVANE_TRY(endpoint, bridge_endpoint_from_json(*text));
  asio::io_context io;
  tcp::socket sock(io);
  boost::system::error_code ec;
  sock.connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), static_cast<uint16_t>(endpoint.port)), ec);
  if (ec) return base::Error(ec.message()).context("failed to connect to Mirvane core browser bridge");
  // Hands the descriptor over to the caller; otherwise the socket's destructor would close it on
  // return.
  const int fd = sock.release(ec);
  if (ec) return base::Error(ec.message());
  std::string line = "{\"token\":";
  base::codec::append_json_string(line, endpoint.token);
  line += "}\n";
  // Sent before either direction starts, so the token line is the first thing the bridge reads on
  // this connection.
  if (auto sent = write_all(fd, line); !sent.ok()) {
    ::close(fd);
    return std::move(sent).error();
  }
  return fd;
}

int fail(const base::Error& e) {
  base::diag_as("mirvane-browser-host", e.full());
  return 1;
}

}  // namespace

int browser_native_host_main() {
  auto connected = connect_bridge();
  if (!connected.ok()) return fail(connected.error());
  const int writer_fd = *connected;
  // A second descriptor for the same connection, not a second connection.
  const int reader_fd = ::dup(writer_fd);
  if (reader_fd < 0) return fail(base::Error(std::strerror(errno)));
  std::thread pump([reader_fd] { browser_host_frame_relay(reader_fd); });
  auto ended = relay_frames(writer_fd);
  if (!ended.ok()) {
    // The relay thread may still be blocked in a read, so it is not joined; destroying a joinable
    // std::thread would terminate the program before the exit code is returned.
    pump.detach();
    return fail(ended.error());
  }
  // The relay thread sees the end of the connection and ends the process.
  ::shutdown(writer_fd, SHUT_RDWR);
  // The relay function does not return, so this waits until that thread ends the process with
  // status 0.
  pump.join();
  return 0;
}

}  // namespace mirvane::core
