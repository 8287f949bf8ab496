/*
 * Moves attachments between the gateway and local files. A download runs as a coroutine: it
 * fetches the body, refuses a bad status, an oversized or a truncated reply, picks a name from the
 * event, the header or the id, and has the file written in a separate task. The other direction
 * checks a local file, reads it and returns its name, content type and base64 data as one record.
 * The string helpers turn names and ids received from outside into single path components.
 */
#include "core/links/im_bridge/im_media.h"

#include "base/base64.h"
#include "base/files.h"
#include "base/net/asio_names.h"
#include "base/utf8.h"
#include "base/web_url.h"
#include "core/links/jovix/jovix_http.h"
#include "core/model/i18n/i18n.h"
#include "core/model/rt.h"
#include "core/model/threads/labels.h"
#include "core/model/threads/text.h"

#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

namespace mirvane::core {
namespace {

namespace fs = std::filesystem;

// The longest file name the usual file systems take, in bytes.
constexpr std::size_t kNameMax = 255;

// Changes A to Z and leaves other bytes alone, whatever the locale, so UTF-8 text passes through
// intact.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string trimmed(std::string_view s) { return std::string(base::trim_unicode_space(s)); }

// A header value of visible ASCII and tabs only; otherwise none.
std::optional<std::string> visible_header(const std::string& value) {
  // An empty header counts as absent, which lets callers fall back with value_or or a plain test.
  if (value.empty()) return std::nullopt;
  for (unsigned char c : value)
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return std::nullopt;
  return value;
}

// `name` cut to at most `room` bytes at a character boundary, keeping a
// short extension.
std::string fit_name(const std::string& name, std::size_t room) {
  // For a 300-byte name ending in ".pdf" and a room of 250, ext takes 4 bytes and the stem at most
  // 246.
  if (name.size() <= room) return name;
  std::string ext;
  // The extension counts its dot and may be up to 16 bytes; a longer tail is cut like the rest of
  // the name. A dot in first place, as in ".profile", starts no extension.
  if (const auto dot = name.rfind('.'); dot != std::string::npos && dot > 0 && name.size() - dot <= 16)
    ext = name.substr(dot);
  // name[keep] is the first byte to be dropped. If it is a UTF-8 continuation byte, the cut would
  // split a character, so keep moves back to that character's first byte and the whole character
  // goes.
  std::size_t keep = room > ext.size() ? room - ext.size() : 0;
  while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
  return name.substr(0, keep) + ext;
}

// One row of the two lookup tables below: the download searches by type for an extension, the
// outbound side by extension for a type.
struct ContentTypeName {
  std::string_view extension;
  std::string_view type;
};

}  // namespace

// The content type is decisive when the table lists it; `kind` is consulted otherwise.
// "image/JPEG; charset=x" loses its parameter, becomes "image/jpeg" and gives "jpg", while
// "application/octet-stream" with kind "video" gives "mp4".
std::string im_bridge_media_extension(std::string_view content_type, std::string_view kind) {
  static constexpr std::array<ContentTypeName, 10> kTypes = {{{"pdf", "application/pdf"},
                                                              {"jpg", "image/jpeg"},
                                                              {"jpg", "image/jpg"},
                                                              {"webp", "image/webp"},
                                                              {"png", "image/png"},
                                                              {"gif", "image/gif"},
                                                              {"mp3", "audio/mpeg"},
                                                              {"ogg", "audio/ogg"},
                                                              {"mp4", "video/mp4"},
                                                              {"txt", "text/plain"}}};
  const std::string type = ascii_lower(trimmed(content_type.substr(0, content_type.find(';'))));
  for (const auto& t : kTypes)
    if (t.type == type) return std::string(t.extension);
  // Kinds are compared exactly, so "Image" ends as "bin".
  if (kind == "image") return "png";
  if (kind == "video") return "mp4";
  if (kind == "audio") return "ogg";
  return "bin";
}

// Goes through the parts between semicolons and returns at the first that gives a name, in either
// form: "filename=a.txt; filename*=UTF-8''b.txt" yields "a.txt". The parameter names must be in
// lower case.
std::optional<std::string> im_bridge_disposition_filename(std::string_view value) {
  constexpr std::string_view kExtended = "filename*=UTF-8''";
  constexpr std::string_view kPlain = "filename=";
  std::size_t start = 0;
  // start may equal the size once, for an empty value or one ending in ";". That pass sees an
  // empty part, then sets start past the end and the loop stops.
  while (start <= value.size()) {
    std::size_t end = value.find(';', start);
    if (end == std::string_view::npos) end = value.size();
    const std::string part = trimmed(value.substr(start, end - start));
    // Decoded escapes can be bytes that are not UTF-8, so they are repaired after the decoding:
    // "%FF%zz.txt" becomes U+FFFD followed by "%zz.txt", the malformed escape staying as it was.
    if (part.starts_with(kExtended)) return utf8_lossy(base::percent_decode(part.substr(kExtended.size())));
    if (part.starts_with(kPlain)) {
      std::string_view name = std::string_view(part).substr(kPlain.size());
      while (!name.empty() && name.front() == '"') name.remove_prefix(1);
      while (!name.empty() && name.back() == '"') name.remove_suffix(1);
      // This may be an empty string, as for filename="". The download treats that like no name and
      // goes on to its next choice.
      return std::string(name);
    }
    start = end + 1;
  }
  return std::nullopt;
}

// Writes one "_" for each replaced character, not for each byte: "wx-" followed by a three-byte
// character gives "wx-_".
std::string im_bridge_dir_component(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (kept) {
      out += c;
      ++i;
      continue;
    }
    out += '_';
    char32_t ch;
    const std::size_t n = base::utf8_decode_at(text, i, ch);
    // A zero length means no character could be decoded here; stepping one byte keeps the loop
    // moving.
    i += n > 0 ? n : 1;
  }
  return out.empty() ? "default" : out;
}

// Both separators end a folder, whatever the platform: "dir\x.png" gives "x.png". A name with
// bytes that are not UTF-8 is replaced as a whole by "file", not repaired.
std::string im_bridge_safe_file_name(std::string_view text) {
  std::size_t cut = text.find_last_of("/\\");
  std::string_view last = cut == std::string_view::npos ? text : text.substr(cut + 1);
  if (last.empty() || last == "." || last == ".." || !base::is_valid_utf8(last)) return "file";
  std::string out;
  for (char c : last) {
    const auto u = static_cast<unsigned char>(c);
    const bool replaced = u < 0x20 || u == 0x7F || c == '*' || c == '/' || c == ':' || c == '\\';
    out += replaced ? '_' : c;
  }
  return out.empty() ? "file" : out;
}

// The arguments are taken by value because the coroutine still reads them after it has been
// suspended.
asio::awaitable<base::Result<fs::path>> im_bridge_download_media(jovix::SidecarEndpoint endpoint,
                                                                  std::string account_id, im::EventMediaRef ref) {
  jovix::Exchange x;
  x.method = jovix::HttpMethod::get;
  x.path = "/v1/media/" + jovix::jovix_path_segment(ref.id);
  x.accept.clear();
  x.body_limit = kImMediaLimit;
  x.raw = true;
  auto got = co_await jovix::jovix_exchange(endpoint, x);
  if (!got.ok()) co_return std::move(got).error().context("failed downloading jovix media " + ref.id);
  const jovix::GatewayReply& reply = *got;
  // The status is judged before size and completeness, so an error reply is reported by its status
  // whatever its body looked like.
  if (reply.status < 200 || reply.status > 299)
    co_return base::make_error("jovix media download HTTP {}", reply.status);
  if (reply.too_long) co_return base::Error("jovix media exceeds 25 MB limit");
  if (!reply.complete) co_return base::Error("the jovix media body was cut off");
  const std::string type = visible_header(reply.content_type).value_or("application/octet-stream");
  // The event's own name comes first, then the header's, then the id with an extension. Each is
  // trimmed before the test, so a blank name falls through to the next. Attachment "m3" of type
  // "image/jpeg" without any name becomes "m3.jpg" and is saved as "m3_m3.jpg".
  std::string named = trimmed(ref.filename);
  if (named.empty())
    if (auto header = visible_header(reply.content_disposition))
      if (auto from_header = im_bridge_disposition_filename(*header)) named = trimmed(*from_header);
  if (named.empty()) named = ref.id + "." + im_bridge_media_extension(type, ref.kind);
  // The id is made safe too: a name is never a path.
  const std::string prefix = im_bridge_dir_component(ref.id) + "_";
  const std::string safe = im_bridge_safe_file_name(named);
  const fs::path dir = app_images_dir() / "im" / im_bridge_dir_component(account_id);
  // Prefix and name share the 255 bytes: "m1_" leaves 252 for the name. The comparison comes
  // before the subtraction because an unsigned difference would wrap for a longer prefix.
  const fs::path path = dir / (prefix + fit_name(safe, kNameMax > prefix.size() ? kNameMax - prefix.size() : 1));
  // The task owns copies of the paths and the body, so it does not depend on this coroutine's
  // frame. The error from create_directories is not examined: if the folder is missing, the write
  // fails and reports it.
  auto write = rt_spawn([dir, path, body = reply.body]() -> base::Status {
    std::error_code ec;
    fs::create_directories(dir, ec);
    return base::write_file_atomic(path, body);
  });
  auto written = co_await write.async_wait(asio::use_awaitable);
  // Two layers of failure: no result from the task at all, then the status of the write itself.
  if (!written) co_return base::Error("the attachment could not be written");
  if (!written->ok()) co_return std::move(*written).error();
  co_return path;
}

std::string im_bridge_missed_attachment(std::string_view kind, std::string_view why) {
  return i18n_translate_fmt("[An attachment did not arrive ({kind}): {error}]",
                            {{"kind", kind.empty() ? std::string_view("file") : kind}, {"error", why}});
}

std::optional<jovix::OutboundMedia> im_bridge_outbound_media(const fs::path& path) {
  // Only a regular file of a size in the limit is read, so a device or a
  // pipe is never opened and a huge file never loaded.
  struct stat st {};
  // stat follows symbolic links, so a link to a regular file is accepted.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  // The sign is tested before the cast, which would turn a negative size into a huge one.
  if (st.st_size <= 0 || static_cast<std::uint64_t>(st.st_size) > kImMediaLimit) return std::nullopt;
  auto bytes = base::read_file(path);
  // Checked again on the bytes actually read, since the file may have changed after stat.
  if (!bytes.ok() || bytes->empty() || bytes->size() > kImMediaLimit) return std::nullopt;
  static constexpr std::array<ContentTypeName, 11> kTypes = {{{"png", "image/png"},
                                                              {"jpg", "image/jpeg"},
                                                              {"jpeg", "image/jpeg"},
                                                              {"gif", "image/gif"},
                                                              {"webp", "image/webp"},
                                                              {"pdf", "application/pdf"},
                                                              {"json", "application/json"},
                                                              {"txt", "text/plain"},
                                                              {"md", "text/plain"},
                                                              {"mp3", "audio/mpeg"},
                                                              {"mp4", "video/mp4"}}};
  const std::string name = path.filename().native();
  jovix::OutboundMedia media;
  // A name that is not UTF-8 is replaced in the record, but the type below still comes from the
  // real name.
  media.filename = !name.empty() && base::is_valid_utf8(name) ? name : "attachment";
  std::string type = "application/octet-stream";
  // The last dot counts: "archive.tar.gz" is looked up as "gz", is not listed and stays
  // "application/octet-stream".
  if (const auto dot = name.rfind('.'); dot != std::string::npos) {
    const std::string ext = ascii_lower(std::string_view(name).substr(dot + 1));
    for (const auto& t : kTypes)
      if (t.extension == ext) type = std::string(t.type);
  }
  media.contentType = std::move(type);
  // The limit applies to the raw bytes; base64 adds a third, so a file of 26,214,400 bytes becomes
  // 34,952,536 characters.
  media.data = base::base64_encode(*bytes);
  return media;
}

}  // namespace mirvane::core
