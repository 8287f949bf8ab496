/*
 * Names a generated page's cache file after its content, turns the file's path into a URL, and
 * decodes the messages a page posts back. The functions keep no state. Input that does not fit
 * gives none instead of an error text.
 */
#include "desktop/surfaces/generative_ui_page.h"

#include "base/codec/parse.h"
#include "base/siphash.h"

#include <array>
#include <cstdio>

namespace mirvane::desktop {

namespace codec = base::codec;

std::string generative_ui_page_name(std::string_view html) {
  // Sixteen digits and the terminating zero that snprintf writes.
  std::array<char, 17> hex{};
  std::snprintf(hex.data(), hex.size(), "%016llx",
                static_cast<unsigned long long>(base::siphash13_text(html)));
  return "gui-" + std::string(hex.data(), 16) + ".html";
}

std::optional<std::string> file_url_of(const std::filesystem::path& path) {
  const std::string text = path.string();
  if (text.empty() || !path.is_absolute()) return std::nullopt;
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string url = "file://";
  for (const char ch : text) {
    // A plain char may be signed, and a byte from 0x80 up would then give a negative index into
    // kHex.
    const auto c = static_cast<unsigned char>(ch);
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      url += ch;
      continue;
    }
    // A space, 0x20, becomes %20: the high four bits give 2 and the low four give 0.
    url += '%';
    url += kHex[c >> 4];
    url += kHex[c & 0xF];
  }
  return url;
}

std::optional<core::BridgeMessage> decode_page_message(std::string_view text) {
  // Repeated keys stay apart, so {"type":..,"type":..,"url":..} has three
  // members and fails below.
  auto parsed = codec::parse(text, codec::Keys::keep_repeated);
  if (!parsed.ok() || !parsed->is_object()) return std::nullopt;
  const codec::Object& members = parsed->as_object();
  if (members.size() != 2) return std::nullopt;
  const codec::Value* type = parsed->find("type");
  if (!type || !type->is_string()) return std::nullopt;
  const std::string& tag = type->as_string();
  // The tag decides which field must be present, so {"type":"copy","url":"x"} has two members but
  // still fails, for want of "text".
  const char* field = tag == "submit" ? "payload" : tag == "copy" ? "text" : tag == "open_url" ? "url" : nullptr;
  if (!field) return std::nullopt;
  const codec::Value* value = parsed->find(field);
  if (!value || !value->is_string()) return std::nullopt;
  core::BridgeMessage message;
  if (tag == "submit") message.value = core::BridgeSubmit{value->as_string()};
  else if (tag == "copy") message.value = core::BridgeCopy{value->as_string()};
  else message.value = core::BridgeOpenUrl{value->as_string()};
  return message;
}

}  // namespace mirvane::desktop
