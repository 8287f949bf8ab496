/*
 * Decides from a file's name and content type whether it is sent as an image, a video or a plain
 * file, and gives the numbers that stand for each kind in requests. classify lower-cases both
 * inputs, looks up a type by extension when none was given, and then tests for image before video.
 * The name helpers share extension_start, so they agree on where an extension begins. Nothing here
 * keeps state or fails: what is not recognised ends as a plain file or an empty string.
 */
#include "jovix/pkg/ilink/classify.h"

#include <array>
#include <utility>

namespace jovix::ilink {
namespace {

// Changes A to Z alone, whatever the locale, so the bytes of UTF-8 names pass through untouched.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Where the extension starts in `name`, or npos.
size_t extension_start(std::string_view name) {
  size_t slash = name.find_last_of("/\\");
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return dot;
  // In "d.x/pic" the last dot belongs to the directory, so the name has no extension.
  if (slash != std::string_view::npos && dot < slash) return std::string_view::npos;
  return dot;
}

bool one_of(std::string_view ext, std::initializer_list<std::string_view> list) {
  for (auto e : list)
    if (ext == e) return true;
  return false;
}

}  // namespace

int64_t upload_media_type(MediaKind kind) {
  switch (kind) {
    case MediaKind::image: return 1;
    case MediaKind::video: return 2;
    case MediaKind::file: return 3;
  }
  // Reached only by a value outside the enumerators, which is handled as a file; item_type does
  // the same.
  return 3;
}

int64_t item_type(MediaKind kind) {
  switch (kind) {
    case MediaKind::image: return 2;
    case MediaKind::video: return 5;
    case MediaKind::file: return 4;
  }
  return 4;
}

std::string extension_of(std::string_view name) {
  size_t at = extension_start(name);
  return at == std::string_view::npos ? std::string() : lower(name.substr(at));
}

std::string_view mime_type_for_extension(std::string_view ext) {
  // Only the picture and video answers change how a file is sent; the common
  // document types are listed so that callers see a sensible type.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 36> kTable{{
      {".apng", "image/apng"},       {".avif", "image/avif"},
      {".bmp", "image/bmp"},         {".gif", "image/gif"},
      {".heic", "image/heic"},       {".heif", "image/heif"},
      {".ico", "image/vnd.microsoft.icon"},
      {".jpeg", "image/jpeg"},       {".jpg", "image/jpeg"},
      {".png", "image/png"},         {".svg", "image/svg+xml"},
      {".tif", "image/tiff"},        {".tiff", "image/tiff"},
      {".webp", "image/webp"},       {".3gp", "video/3gpp"},
      {".avi", "video/x-msvideo"},   {".flv", "video/x-flv"},
      {".m4v", "video/x-m4v"},       {".mkv", "video/x-matroska"},
      {".mov", "video/quicktime"},   {".mp4", "video/mp4"},
      {".mpeg", "video/mpeg"},       {".mpg", "video/mpeg"},
      {".ogv", "video/ogg"},         {".ts", "video/mp2t"},
      {".webm", "video/webm"},       {".wmv", "video/x-ms-wmv"},
      {".csv", "text/csv"},          {".htm", "text/html"},
      {".html", "text/html"},        {".json", "application/json"},
      {".md", "text/markdown"},      {".pdf", "application/pdf"},
      {".txt", "text/plain"},        {".xml", "text/xml"},
      {".zip", "application/zip"},
  }};
  // The table's keys are lower case and include the dot, so ".PNG" is found but "png" is not.
  const std::string e = lower(ext);
  for (const auto& [k, v] : kTable)
    if (k == e) return v;
  return {};
}

MediaKind classify(std::string_view file_name, std::string_view content_type) {
  const std::string ext = extension_of(file_name);
  std::string type = lower(content_type);
  // The table is asked only when no type was given, so "photo.tiff" sent as
  // application/octet-stream is a plain file, while without a type it is an image.
  if (type.empty()) type = std::string(mime_type_for_extension(ext));
  // Either test is enough, and image comes first: "a.png" with type video/mp4 is an image.
  if (type.starts_with("image/") || one_of(ext, {".png", ".jpg", ".jpeg", ".gif", ".webp", ".bmp"}))
    return MediaKind::image;
  if (type.starts_with("video/") || one_of(ext, {".mp4", ".mov", ".webm", ".mkv", ".avi"}))
    return MediaKind::video;
  return MediaKind::file;
}

std::string jpeg_name(std::string_view name) {
  size_t at = extension_start(name);
  std::string base(at == std::string_view::npos ? name : name.substr(0, at));
  // ".png" is all extension and leaves nothing, so it becomes "image.jpg".
  if (base.empty()) base = "image";
  return base + ".jpg";
}

}  // namespace jovix::ilink
