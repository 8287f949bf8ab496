/*
 * Feeds sniff() small hand-made heads of files and compares the type it names, with near misses
 * placed beside the hits. Formats recognised by computed lengths get their input from be32(),
 * kMp3Frame and ebml(), which build consistent sizes. A second test pins down the 512-byte limit
 * from both sides.
 */
#include "jovix/pkg/mime/sniff.h"

#include <gtest/gtest.h>

#include <string>

namespace jovix::mime {
namespace {

using namespace std::string_literals;

// Writes a length with the most significant byte first, zero bytes included. be32(24) describes an
// "ftyp" box of size, type, major brand, version and two more brands, four bytes each.
std::string be32(unsigned v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// MPEG-1 layer III, 128 kbit/s, 44.1 kHz, no padding: 417-byte frames.
const std::string kMp3Frame = "\xFF\xFB\x90\x00"s + std::string(413, '\0');

// An EBML head whose DocType element holds `doc_type`.
std::string ebml(const std::string& doc_type) {
  // DocType's ID lands at offsets 9 and 10 and its size byte at 11: 0x80 | 4 is 0x84 for "webm", a
  // one-byte size. The text starts at 12. The trailing zeros are needed because is_webm() wants
  // more than four bytes from there on; without them the data would end at 16 and be refused.
  return "\x1A\x45\xDF\xA3\x9F\x42\x86\x81\x01\x42\x82"s + static_cast<char>(0x80 | doc_type.size()) + doc_type +
         std::string(8, '\0');
}

TEST(Sniff, TellsContentTypesApartByTheirFirstBytes) {
  struct Case {
    const char* name;
    std::string data;
    const char* type;
  };
  // Data with zero bytes uses the s suffix, since a std::string made from a plain literal stops at
  // the first zero. Near misses fall through to the final scan, so their expected type depends on
  // the remaining bytes: " %PDF-1.7" is text, while "GIF88a" followed by 0x01 is binary.
  const Case cases[] = {
      // markup, with leading white space and any letter case
      {"doctype", "<!DOCTYPE html><html>", "text/html"},
      {"html after white space", " \t\r\n\f<HtMl lang=en>", "text/html"},
      {"paragraph", "<p>hello</p>", "text/html"},
      {"heading", "<h1>Title</h1>", "text/html"},
      {"comment", "<!-- note -->", "text/html"},
      {"tag without its end byte", "<html", "text/plain"},
      {"longer tag name", "<htmlx>", "text/plain"},
      {"bold", "<b>x</b>", "text/html"},
      {"xml", "\n<?xml version=\"1.0\"?><a/>", "text/xml"},
      {"pdf", "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n1 0 obj\x00", "application/pdf"},
      {"pdf after white space is not pdf", " %PDF-1.7", "text/plain"},
      {"postscript", "%!PS-Adobe-3.0\n", "application/postscript"},
      // byte order marks make text of what looks binary
      {"utf-16be", "\xFE\xFF\x00h\x00i"s, "text/plain"},
      {"utf-16le", "\xFF\xFEh\x00i\x00"s, "text/plain"},
      {"utf-8 bom", "\xEF\xBB\xBF\x01hi"s, "text/plain"},
      // pictures
      {"icon", "\x00\x00\x01\x00\x01\x00\x10\x10"s, "image/x-icon"},
      {"cursor", "\x00\x00\x02\x00\x01\x00"s, "image/x-icon"},
      {"bmp", "BM\x36\x00\x0C\x00\x00\x00"s, "image/bmp"},
      {"gif87a", "GIF87a\x01\x00\x01\x00"s, "image/gif"},
      {"gif89a", "GIF89a\x01\x00\x01\x00"s, "image/gif"},
      {"not a gif", "GIF88a\x01\x00"s, "application/octet-stream"},
      {"webp", "RIFF\x24\x00\x00\x00WEBPVP8 \x18\x00\x00\x00"s, "image/webp"},
      {"png", "\x89PNG\r\n\x1A\n\x00\x00\x00\rIHDR"s, "image/png"},
      {"jpeg", "\xFF\xD8\xFF\xE0\x00\x10JFIF\x00"s, "image/jpeg"},
      {"half a jpeg signature", "\xFF\xD8\x00"s, "application/octet-stream"},
      // sound and video
      {"aiff", "FORM\x00\x00\x10\x00" "AIFFCOMM"s, "audio/aiff"},
      {"mp3 with id3", "ID3\x04\x00\x00\x00\x00\x00\x00"s, "audio/mpeg"},
      {"ogg", "OggS\x00\x02\x00\x00"s, "application/ogg"},
      {"midi", "MThd\x00\x00\x00\x06\x00\x01"s, "audio/midi"},
      {"avi", "RIFF\x00\x10\x00\x00" "AVI LIST"s, "video/avi"},
      {"wave", "RIFF\x24\x08\x00\x00WAVEfmt "s, "audio/wave"},
      {"mp4 major brand", be32(24) + "ftypmp42" + be32(0) + "mp42isom", "video/mp4"},
      {"mp4 compatible brand", be32(24) + "ftypisom" + be32(512) + "iso2mp41", "video/mp4"},
      {"ftyp without an mp4 brand", be32(24) + "ftypqt  " + be32(512) + "qt  qt  ", "application/octet-stream"},
      {"ftyp box longer than the data", be32(64) + "ftypmp42" + be32(0), "application/octet-stream"},
      {"ftyp box size not a multiple of 4", be32(22) + "ftypmp42" + be32(0) + "mp", "application/octet-stream"},
      {"webm", ebml("webm"), "video/webm"},
      {"matroska is not webm", ebml("matroska"), "application/octet-stream"},
      {"mp3 frames without id3", kMp3Frame + kMp3Frame, "audio/mpeg"},
      {"one mp3 frame header only", kMp3Frame + std::string(8, '\0'), "application/octet-stream"},
      // archives
      {"gzip", "\x1F\x8B\x08\x00\x00\x00\x00\x00"s, "application/x-gzip"},
      {"zip", "PK\x03\x04\x14\x00"s, "application/zip"},
      {"rar", "Rar!\x1A\x07\x00\xCF"s, "application/x-rar-compressed"},
      // text and the rest
      {"text", "hello, world\n", "text/plain"},
      {"utf-8 text", "\xE4\xBD\xA0\xE5\xA5\xBD\n", "text/plain"},
      {"escape, tab and form feed are text", "a\tb\x1B[0m\x0C", "text/plain"},
      {"empty", "", "text/plain"},
      {"nul byte", "a\x00b"s, "application/octet-stream"},
      {"vertical tab", "a\x0B", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(sniff(c.data), c.type) << c.name;
}

TEST(Sniff, LooksAtTheFirst512BytesOnly) {
  // The zero byte sits at index 512, just outside; in the next line it is at 511, the last index
  // examined.
  EXPECT_EQ(sniff(std::string(512, 'a') + "\x00"s), "text/plain");
  EXPECT_EQ(sniff(std::string(511, 'a') + "\x00"s), "application/octet-stream");
  // 506 spaces put the closing ">" at index 511. One more space pushes it out, and "<html" without
  // its end byte is no tag.
  EXPECT_EQ(sniff(std::string(506, ' ') + "<html>"), "text/html");
  EXPECT_EQ(sniff(std::string(507, ' ') + "<html>"), "text/plain");
  // a second mp3 frame that starts beyond the first 512 bytes is not seen
  const std::string long_frame = "\xFF\xFB\xE0\x00"s + std::string(1040, '\0');
  // Byte 0xE0 selects 320000 bit/s, so the frame is 144 * 320000 / 44100 = 1044 bytes, 4 of header
  // and 1040 of filling. Its successor is out of reach, and the zero bytes then make the data
  // binary.
  EXPECT_EQ(sniff(long_frame + long_frame), "application/octet-stream");
}

}  // namespace
}  // namespace jovix::mime
