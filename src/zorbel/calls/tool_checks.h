// Small checks shared by the daemon's tool and file methods: the reserved
// `_zorbel` meta object of tool-call arguments, the computer-use tool names
// (computer use needs macOS; here every computer-use path refuses), the
// image-upload address check, the plain relative path test and the tool
// names a caller may see.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"
#include "zorbel/config.h"
#include "zorbel/calls/request_origin.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorbel {

struct ToolCallMeta {
  std::string session;
  bool images = false;
  std::optional<std::string> app_name;
  std::optional<std::string> image_upload;
  std::optional<std::string> turn;
  bool operator==(const ToolCallMeta&) const = default;
};

// Reads `_zorbel` of an argument object; wrong types give the defaults.
ToolCallMeta tool_call_meta_parse(const mirvane::base::codec::Value& arguments);

// One of the eleven computer-use tool names, byte for byte.
bool is_computer_tool(std::string_view name);

// "computer use needs macOS".
mirvane::base::Error computer_unsupported_error();

// An absolute URL with the scheme https (or http to localhost, 127.0.0.1 or
// [::1]), a host, no user name, no password and no fragment, read as
// browsers read it (base/web_url.h). Errors: "invalid upload URL" (with the
// parser's message as its cause) and "expected an HTTPS upload URL". Gives
// the URL as the parser writes it: the address to send the request to.
mirvane::base::Result<std::string> validate_upload_url(std::string_view text);

// Strict form for session.upload_file: https only.
mirvane::base::Result<std::string> validate_https_upload_url(std::string_view text);

// Not empty, only plain names, none beginning with ".".
bool plain_relative_path(const std::filesystem::path& path);

// "read", "write", "edit", "exec", then `provider_names`; for a hub without
// computer use the computer-use names are removed.
std::vector<std::string> tools_visible_to(const Config& config, const RequestOrigin& origin,
                                          const std::vector<std::string>& provider_names);

}  // namespace zorbel
