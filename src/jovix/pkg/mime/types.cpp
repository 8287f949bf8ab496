/*
 * Looks up a MIME type by file extension in a table fixed at compile time. The extension is
 * lower-cased and then found by binary search, which works only while the table stays sorted; a
 * static_assert stops the build when it is not. There is no mutable state, so concurrent calls do
 * not affect each other.
 */
#include "jovix/pkg/mime/types.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>

#include "base/ascii.h"

namespace jovix::mime {
namespace {

using Entry = std::pair<std::string_view, std::string_view>;

// Sorted by extension for the binary search below.
constexpr Entry kTypes[] = {
    {".3g2", "video/3gpp2"},
    {".3gp", "video/3gpp"},
    {".7z", "application/x-7z-compressed"},
    {".aac", "audio/aac"},
    {".amr", "audio/amr"},
    {".avi", "video/x-msvideo"},
    {".avif", "image/avif"},
    {".bmp", "image/bmp"},
    {".css", "text/css"},
    {".csv", "text/csv"},
    {".doc", "application/msword"},
    {".docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {".epub", "application/epub+zip"},
    {".flac", "audio/flac"},
    {".flv", "video/x-flv"},
    {".gif", "image/gif"},
    {".gz", "application/gzip"},
    {".heic", "image/heic"},
    {".heif", "image/heif"},
    {".htm", "text/html"},
    {".html", "text/html"},
    {".ico", "image/vnd.microsoft.icon"},
    {".jpeg", "image/jpeg"},
    {".jpg", "image/jpeg"},
    {".js", "text/javascript"},
    {".json", "application/json"},
    {".m4a", "audio/mp4"},
    {".m4v", "video/x-m4v"},
    {".md", "text/markdown"},
    {".mid", "audio/midi"},
    {".midi", "audio/midi"},
    {".mjs", "text/javascript"},
    {".mkv", "video/x-matroska"},
    {".mov", "video/quicktime"},
    {".mp3", "audio/mpeg"},
    {".mp4", "video/mp4"},
    {".mpeg", "video/mpeg"},
    {".mpg", "video/mpeg"},
    {".odt", "application/vnd.oasis.opendocument.text"},
    {".oga", "audio/ogg"},
    {".ogg", "audio/ogg"},
    {".ogv", "video/ogg"},
    {".opus", "audio/ogg"},
    {".pdf", "application/pdf"},
    {".png", "image/png"},
    {".ppt", "application/vnd.ms-powerpoint"},
    {".pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
    {".rar", "application/vnd.rar"},
    {".rtf", "application/rtf"},
    {".svg", "image/svg+xml"},
    {".tar", "application/x-tar"},
    {".tif", "image/tiff"},
    {".tiff", "image/tiff"},
    {".ttf", "font/ttf"},
    {".txt", "text/plain"},
    {".wasm", "application/wasm"},
    {".wav", "audio/wav"},
    {".weba", "audio/webm"},
    {".webm", "video/webm"},
    {".webp", "image/webp"},
    {".wmv", "video/x-ms-wmv"},
    {".woff", "font/woff"},
    {".woff2", "font/woff2"},
    {".xls", "application/vnd.ms-excel"},
    {".xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {".xml", "text/xml"},
    {".zip", "application/zip"},
};

// Compares bytes, so a prefix goes before its longer form: ".htm" before ".html", ".avi" before
// ".avif". Equal neighbours would pass this check, and the lookup would then answer with the first
// of them.
static_assert(std::is_sorted(std::begin(kTypes), std::end(kTypes),
                             [](const Entry& a, const Entry& b) { return a.first < b.first; }));

}  // namespace

// The view returned points into the literals of kTypes and stays valid after ext and key are gone.
std::string_view type_by_extension(std::string_view ext) {
  // The size test also protects front(), which must not be called on an empty view.
  if (ext.size() < 2 || ext.front() != '.') return {};
  // Table keys are lower case, so ".PNG" has to be folded before the search.
  const std::string key = mirvane::base::ascii_lower(ext);
  auto it = std::lower_bound(std::begin(kTypes), std::end(kTypes), key,
                             [](const Entry& e, const std::string& k) { return e.first < k; });
  // lower_bound() gives the first entry not below the key, which need not be equal: ".tar.gz"
  // lands on ".tif" and is refused here.
  if (it == std::end(kTypes) || it->first != key) return {};
  return it->second;
}

}  // namespace jovix::mime
