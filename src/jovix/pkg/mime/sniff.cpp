/*
 * Names the content type of raw bytes by comparing the first kSniffLength of them with known
 * signatures and returning at the first hit. Fixed signatures sit in constexpr tables of Row that
 * first_match() walks in order. MP4, WebM and MP3 without a tag need lengths or offsets read from
 * the data, so they have functions of their own. What matches none of these is called text or
 * binary by a scan for control bytes. Nothing is kept between calls.
 */
#include "jovix/pkg/mime/sniff.h"

#include <array>
#include <cstdint>
#include <optional>

namespace jovix::mime {
namespace {

using Bytes = std::string_view;

// The cast matters because char may be signed: 0xFF would widen to -1 and fail a comparison with
// 0xFF. The caller keeps i below b.size().
inline std::uint8_t at(Bytes b, std::size_t i) { return static_cast<std::uint8_t>(b[i]); }

bool whitespace(std::uint8_t c) { return c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x20; }

// One row of a pattern table. `mask` is empty for all 0xFF. `skip_ws`
// ignores leading white space bytes; `tag_end` requires a tag-terminating
// byte (space or ">") right after the pattern.
struct Row {
  // Bytes under a zero mask must be zero here, since the masked input is compared with the pattern
  // as it stands.
  std::string_view pattern;
  // When not empty it needs a byte for each pattern byte, as matches() indexes both with the same
  // i.
  std::string_view mask;
  bool skip_ws;
  bool tag_end;
  std::string_view type;
};

bool matches(Bytes input, const Row& row) {
  std::size_t s = 0;
  if (row.skip_ws)
    while (s < input.size() && whitespace(at(input, s))) ++s;
  const std::size_t need = row.pattern.size() + (row.tag_end ? 1 : 0);
  // s stops at input.size(), so the subtraction cannot wrap. The tag-ending byte is part of the
  // need, which makes "<html" at the very end a miss.
  if (input.size() - s < need) return false;
  for (std::size_t i = 0; i < row.pattern.size(); ++i) {
    // An "h" (0x68) under mask 0xDF becomes "H" (0x48), so letter patterns are in capitals. Digits
    // and spaces need 0xFF: 0xDF would turn "1" (0x31) into 0x11 and "<H1" would not match.
    const std::uint8_t m = row.mask.empty() ? 0xFF : static_cast<std::uint8_t>(row.mask[i]);
    if ((at(input, s + i) & m) != static_cast<std::uint8_t>(row.pattern[i])) return false;
  }
  // Tells "<b>" from "<body>": after "<B" the latter has an "o", so that row misses and the
  // "<BODY" row gets its turn.
  if (row.tag_end) {
    const std::uint8_t t = at(input, s + row.pattern.size());
    if (t != 0x20 && t != 0x3E) return false;
  }
  return true;
}

// The earliest matching row wins. The returned view points at a string literal and so outlives the
// input.
template <std::size_t N>
std::optional<std::string_view> first_match(Bytes input, const std::array<Row, N>& rows) {
  for (const auto& r : rows)
    if (matches(input, r)) return r.type;
  return std::nullopt;
}

using namespace std::string_view_literals;

// Letters are compared without their case bit (mask 0xDF).
constexpr std::array<Row, 19> kScriptable = {{
    {"<!DOCTYPE HTML"sv, "\xFF\xFF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xFF\xDF\xDF\xDF\xDF"sv, true, true, "text/html"sv},
    {"<HTML"sv, "\xFF\xDF\xDF\xDF\xDF"sv, true, true, "text/html"sv},
    {"<HEAD"sv, "\xFF\xDF\xDF\xDF\xDF"sv, true, true, "text/html"sv},
    {"<SCRIPT"sv, "\xFF\xDF\xDF\xDF\xDF\xDF\xDF"sv, true, true, "text/html"sv},
    {"<IFRAME"sv, "\xFF\xDF\xDF\xDF\xDF\xDF\xDF"sv, true, true, "text/html"sv},
    {"<H1"sv, "\xFF\xDF\xFF"sv, true, true, "text/html"sv},
    {"<DIV"sv, "\xFF\xDF\xDF\xDF"sv, true, true, "text/html"sv},
    {"<FONT"sv, "\xFF\xDF\xDF\xDF\xDF"sv, true, true, "text/html"sv},
    {"<TABLE"sv, "\xFF\xDF\xDF\xDF\xDF\xDF"sv, true, true, "text/html"sv},
    {"<A"sv, "\xFF\xDF"sv, true, true, "text/html"sv},
    {"<STYLE"sv, "\xFF\xDF\xDF\xDF\xDF\xDF"sv, true, true, "text/html"sv},
    {"<TITLE"sv, "\xFF\xDF\xDF\xDF\xDF\xDF"sv, true, true, "text/html"sv},
    {"<B"sv, "\xFF\xDF"sv, true, true, "text/html"sv},
    {"<BODY"sv, "\xFF\xDF\xDF\xDF\xDF"sv, true, true, "text/html"sv},
    {"<BR"sv, "\xFF\xDF\xDF"sv, true, true, "text/html"sv},
    {"<P"sv, "\xFF\xDF"sv, true, true, "text/html"sv},
    {"<!--"sv, ""sv, true, true, "text/html"sv},
    {"<?xml"sv, ""sv, true, false, "text/xml"sv},
    {"%PDF-"sv, ""sv, false, false, "application/pdf"sv},
}};

// The byte order mark rows keep UTF-16 text, often full of zero bytes, from being called binary by
// the final scan in sniff(). Masked bytes may have any value but must be present.
constexpr std::array<Row, 4> kOthers = {{
    {"%!PS-Adobe-"sv, ""sv, false, false, "application/postscript"sv},
    {"\xFE\xFF\x00\x00"sv, "\xFF\xFF\x00\x00"sv, false, false, "text/plain"sv},
    {"\xFF\xFE\x00\x00"sv, "\xFF\xFF\x00\x00"sv, false, false, "text/plain"sv},
    {"\xEF\xBB\xBF\x00"sv, "\xFF\xFF\xFF\x00"sv, false, false, "text/plain"sv},
}};

// The sv suffix keeps zero bytes in a signature; a view made from a plain char pointer would end
// at the first one. The masked bytes after "RIFF" are a length that varies by file.
constexpr std::array<Row, 8> kImages = {{
    {"\x00\x00\x01\x00"sv, ""sv, false, false, "image/x-icon"sv},
    {"\x00\x00\x02\x00"sv, ""sv, false, false, "image/x-icon"sv},
    {"BM"sv, ""sv, false, false, "image/bmp"sv},
    {"GIF87a"sv, ""sv, false, false, "image/gif"sv},
    {"GIF89a"sv, ""sv, false, false, "image/gif"sv},
    {"RIFF\x00\x00\x00\x00WEBPVP"sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF"sv, false, false,
     "image/webp"sv},
    {"\x89PNG\r\n\x1A\n"sv, ""sv, false, false, "image/png"sv},
    {"\xFF\xD8\xFF"sv, ""sv, false, false, "image/jpeg"sv},
}};

// Literals are broken before "AIFF" and "AVI " because a hex escape swallows the hex digits after
// it: "\x00A" would be the single byte 0x0A.
constexpr std::array<Row, 6> kAudioVideo = {{
    {"FORM\x00\x00\x00\x00" "AIFF"sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, false, false,
     "audio/aiff"sv},
    {"ID3"sv, ""sv, false, false, "audio/mpeg"sv},
    {"OggS\x00"sv, ""sv, false, false, "application/ogg"sv},
    {"MThd\x00\x00\x00\x06"sv, ""sv, false, false, "audio/midi"sv},
    {"RIFF\x00\x00\x00\x00" "AVI "sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, false, false,
     "video/avi"sv},
    {"RIFF\x00\x00\x00\x00WAVE"sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, false, false,
     "audio/wave"sv},
}};

// Mask 0xFE clears the low bit of the fourth byte, so "!" (0x21) and a space (0x20) both equal the
// space in the pattern.
constexpr std::array<Row, 3> kArchives = {{
    {"\x1F\x8B\x08"sv, ""sv, false, false, "application/x-gzip"sv},
    {"PK\x03\x04"sv, ""sv, false, false, "application/zip"sv},
    // "Rar " as the rules write it, and "Rar!" as RAR files begin
    {"Rar \x1A\x07\x00"sv, "\xFF\xFF\xFF\xFE\xFF\xFF\xFF"sv, false, false, "application/x-rar-compressed"sv},
}};

std::uint32_t be32(Bytes b, std::size_t i) {
  return (std::uint32_t{at(b, i)} << 24) | (std::uint32_t{at(b, i + 1)} << 16) | (std::uint32_t{at(b, i + 2)} << 8) |
         std::uint32_t{at(b, i + 3)};
}

// An ISO base media file whose "ftyp" box names an "mp4" brand.
bool is_mp4(Bytes b) {
  if (b.size() < 12) return false;
  const std::uint32_t box = be32(b, 0);
  // b is already cut to kSniffLength, so a box longer than that is refused like a truncated one.
  if (b.size() < box || box % 4 != 0) return false;
  if (b.substr(4, 4) != "ftyp") return false;
  if (b.substr(8, 3) == "mp4") return true;
  // Compatible brands start at offset 16, after the minor version at 12. A 24-byte box is read at
  // 16 and 20, and three letters are enough, so "mp41" and "mp42" both count.
  for (std::size_t read = 16; read < box && read + 3 <= b.size(); read += 4)
    if (b.substr(read, 3) == "mp4") return true;
  return false;
}

// The length of the EBML variable-size integer at `i`, from its first byte.
std::size_t vint_size(Bytes b, std::size_t i) {
  // The length is the number of leading zero bits plus one: 0x84 gives 1, 0x42 gives 2. It is
  // capped at 8 and at the bytes left; i must lie inside b or b.size() - i would wrap.
  std::uint8_t mask = 0x80;
  std::size_t size = 1;
  while (size < 8 && size < b.size() - i) {
    if (at(b, i) & mask) break;
    mask = static_cast<std::uint8_t>(mask >> 1);
    ++size;
  }
  return size;
}

bool padded_match(Bytes b, std::string_view pattern, std::size_t s, std::size_t end) {
  while (s < end && at(b, s) == 0x00) ++s;
  return end - s >= pattern.size() && b.substr(s, pattern.size()) == pattern;
}

// An EBML document whose DocType element (0x4282), within the first 38
// bytes, says "webm".
bool is_webm(Bytes b) {
  if (b.size() < 4 || b.substr(0, 4) != "\x1A\x45\xDF\xA3"sv) return false;
  // Tries each offset for the two ID bytes instead of parsing the elements before them, and goes
  // on after a DocType with other text.
  for (std::size_t i = 4; i < b.size() && i < 38; ++i) {
    if (i + 1 < b.size() && at(b, i) == 0x42 && at(b, i + 1) == 0x82) {
      std::size_t j = i + 2;
      if (j >= b.size()) return false;
      j += vint_size(b, j);
      if (j + 4 >= b.size()) return false;
      if (padded_match(b, "webm", j, b.size())) return true;
    }
  }
  return false;
}

// MPEG audio frames without an ID3 tag: a layer III frame header whose
// frame length leads to a second frame header.
struct Frame {
  unsigned version;  // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
  unsigned bitrate;
  unsigned freq;
  unsigned pad;
};

std::optional<Frame> mp3_header(Bytes b, std::size_t s) {
  // The size test comes first because b.size() - 4 would wrap on shorter input.
  if (b.size() < 4 || s > b.size() - 4) return std::nullopt;
  if (at(b, s) != 0xFF || (at(b, s + 1) & 0xE0) != 0xE0) return std::nullopt;
  const unsigned version = (at(b, s + 1) & 0x18) >> 3;
  const unsigned layer = (at(b, s + 1) & 0x06) >> 1;
  const unsigned rate_index = (at(b, s + 2) & 0xF0) >> 4;
  const unsigned freq_index = (at(b, s + 2) & 0x0C) >> 2;
  // Besides refusing reserved values and other layers, this bounds the table indexes below:
  // rate_index is left with 1 to 14 and freq_index with 0 to 2.
  if (version == 1 || layer != 1 || rate_index == 0 || rate_index == 15 || freq_index == 3) return std::nullopt;
  static constexpr unsigned kMpeg1[] = {0,      32000,  40000,  48000,  56000,  64000,  80000, 96000,
                                        112000, 128000, 160000, 192000, 224000, 256000, 320000};
  static constexpr unsigned kMpeg2[] = {0,     8000,  16000, 24000,  32000,  40000,  48000, 56000,
                                        64000, 80000, 96000, 112000, 128000, 144000, 160000};
  static constexpr unsigned kFreq[] = {44100, 48000, 32000};
  Frame f;
  f.version = version;
  f.bitrate = version == 3 ? kMpeg1[rate_index] : kMpeg2[rate_index];
  // MPEG-2 halves the MPEG-1 sampling rate and MPEG-2.5 quarters it: 44100 becomes 22050 or 11025.
  f.freq = kFreq[freq_index] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
  f.pad = (at(b, s + 2) & 0x02) >> 1;
  return f;
}

bool is_mp3_without_id3(Bytes b) {
  auto first = mp3_header(b, 0);
  if (!first) return false;
  const std::size_t scale = first->version == 3 ? 144 : 72;
  // For 128000 bit/s at 44100 Hz without padding, 144 * 128000 / 44100 rounds down to 417, the
  // offset where the next header must start.
  const std::size_t size = scale * first->bitrate / first->freq + first->pad;
  if (size < 4 || size > b.size()) return false;
  return mp3_header(b, size).has_value();
}

// Tab, line feed, form feed, carriage return and escape (0x1B) pass as text, as do bytes from 0x80
// up, which lets UTF-8 through.
bool binary_byte(std::uint8_t c) {
  return c <= 0x08 || c == 0x0B || (c >= 0x0E && c <= 0x1A) || (c >= 0x1C && c <= 0x1F);
}

}  // namespace

std::string sniff(std::string_view data) {
  const Bytes head = data.substr(0, kSniffLength);
  if (auto t = first_match(head, kScriptable)) return std::string(*t);
  if (auto t = first_match(head, kOthers)) return std::string(*t);
  if (auto t = first_match(head, kImages)) return std::string(*t);
  if (auto t = first_match(head, kAudioVideo)) return std::string(*t);
  if (is_mp4(head)) return "video/mp4";
  if (is_webm(head)) return "video/webm";
  if (is_mp3_without_id3(head)) return "audio/mpeg";
  if (auto t = first_match(head, kArchives)) return std::string(*t);
  // Must stay last: many signatures above contain control bytes, and this scan would answer for
  // them first. Empty data has nothing to scan and ends as text.
  for (char c : head)
    if (binary_byte(static_cast<std::uint8_t>(c))) return "application/octet-stream";
  return "text/plain";
}

}  // namespace jovix::mime
