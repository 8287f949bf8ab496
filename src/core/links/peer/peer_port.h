// The device port (variable, setting file, default), device ids of paired
// devices and the handshake prologue.
#pragma once

#include "base/result.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace mirvane::core::peer {

inline constexpr uint16_t kPeerPort = 47430;
inline constexpr uint16_t kPeerPortDev = 47431;

// "peer:" + the first 8 bytes of SHA-256 of the trimmed key text, in
// lowercase hex.
std::string peer_device_id(std::string_view key_text);

// "mirvane-peer/v1 " followed by the handshake's greeting byte.
std::array<uint8_t, 17> peer_noise_prologue(uint8_t mode);

// 47431 when the app home folder's last component ends in "-dev", else
// 47430.
uint16_t peer_port_default_for(const std::filesystem::path& home);
uint16_t peer_port_default();

// A decimal port with an optional leading "+" (0 allowed); none for
// anything else.
std::optional<uint16_t> parse_port_env(std::string_view text);
// The port of MIRVANE_PEER_PORT, or none.
std::optional<uint16_t> peer_port_env();

// The setting file's text: null is none, an integer 1-65535 is the port;
// anything else is an error with the JSON reader's text.
base::Result<std::optional<uint16_t>> parse_port_setting(std::string_view text);
// The port of "peer-port.json" in `home`, never 0. A missing file is none
// without a message; an unreadable or invalid one is none with one
// "mirvane: " line.
std::optional<uint16_t> peer_port_configured_in(const std::filesystem::path& home);
std::optional<uint16_t> peer_port_configured();

// Writes the setting (`port` 1-65535, or none for null) atomically.
base::Status peer_port_save_in(const std::filesystem::path& home, std::optional<uint16_t> port);
base::Status peer_port_save(std::optional<uint16_t> port);

}  // namespace mirvane::core::peer
