/*
 * Converts the integration's records between parsed values and typed structs, and derives the
 * public state and key hint from stored settings. Reads go through read_strict and writes through
 * written, both driven by the layouts declared with the structs.
 */
#include "core/links/cloud_agents/records.h"

#include "base/secret_hint.h"
#include "base/utf8.h"

namespace mirvane::core {

namespace codec = base::codec;

namespace {

// Reads with repeated keys kept, so that a key given twice fails the record.
template <class T>
base::Result<T> read_strict(const codec::Value& v) {
  // A string is taken as JSON text and parsed. The from_json_value readers refuse strings
  // beforehand, so only cloud_agent_from_json lets one get this far.
  if (v.is_string()) return codec::from_json<T>(v.as_string());
  // A parsed value is written back to text and read again, so both kinds of input pass the same
  // checks, the one for repeated keys included.
  auto text = codec::to_json(v);
  if (!text.ok()) return text.error();
  return codec::from_json<T>(*text);
}

template <class T>
codec::Value written(const T& r) {
  auto v = codec::to_value(r);
  // A record that cannot be written becomes an empty object; to_json has no way to report the
  // error.
  return v.ok() ? std::move(v).value() : codec::Value::object();
}

// The characters of a text as byte ranges.
}  // namespace

namespace brindlow {

base::Result<PublicConfig> PublicConfig::from_json_value(const codec::Value& v) {
  if (v.is_string()) return base::Error("invalid type: string, expected struct PublicConfig");
  return read_strict<PublicConfig>(v);
}
codec::Value PublicConfig::to_json() const { return written(*this); }

base::Result<Overview> Overview::from_json_value(const codec::Value& v) {
  if (v.is_string()) return base::Error("invalid type: string, expected struct Overview");
  return read_strict<Overview>(v);
}
codec::Value Overview::to_json() const { return written(*this); }

base::Result<SaveInput> SaveInput::from_json_value(const codec::Value& v) {
  if (v.is_string()) return base::Error("invalid type: string, expected struct SaveInput");
  return read_strict<SaveInput>(v);
}

}  // namespace brindlow

std::string brindlow_api_key_hint(std::string_view api_key) {
  const std::string_view key = base::trim_unicode_space(api_key);
  if (key.empty()) return {};
  // Counts characters shown at the front: "bk_abcdefg" gives "bk_ab…defg", so two characters
  // follow the prefix. Without the prefix four are shown.
  const size_t lead = key.starts_with(kBrindlowKeyPrefix) ? 5 : 4;
  return base::secret_hint(key, lead);
}

brindlow::PublicConfig brindlow_public_config(std::string_view base_url, std::string_view api_key,
                                              bool enabled) {
  brindlow::PublicConfig c;
  c.has_api_key = !base::trim_unicode_space(api_key).empty();
  c.configured = !base::trim_unicode_space(base_url).empty() && c.has_api_key;
  // The flag is masked by configured, so a stored true without a URL or key is reported as
  // disabled.
  c.enabled = c.configured && enabled;
  c.base_url = std::string(base_url);
  c.api_key_hint = brindlow_api_key_hint(api_key);
  return c;
}

base::Result<std::optional<CloudAgent>> cloud_agent_from_json(const codec::Value& v) {
  // Null succeeds with an empty optional, which callers must tell apart from an error.
  if (v.is_null()) return std::optional<CloudAgent>();
  auto link = read_strict<CloudAgent>(v);
  if (!link.ok()) return link.error();
  return std::optional<CloudAgent>(std::move(link).value());
}

}  // namespace mirvane::core
