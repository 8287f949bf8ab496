// The gateway's one JSON writer. Every body, payload and handshake line the
// gateway writes goes through it so that all of them escape alike:
// "<", ">" and "&" as \u003c, \u003e and \u0026, U+2028 and U+2029 as
// \u2028 and \u2029, and invalid UTF-8 as U+FFFD; compact, no spaces.
//
// Objects built on the spot use `nlohmann::json` (keys come out in
// alphabetical order); records use `nlohmann::ordered_json` (keys keep the
// order they were added in).
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace jovix::jsonw {

std::string encode(const nlohmann::json& value);
std::string encode(const nlohmann::ordered_json& value);

// The form of a response body: the encoded value and a line feed.
std::string encode_line(const nlohmann::json& value);
std::string encode_line(const nlohmann::ordered_json& value);

}  // namespace jovix::jsonw
