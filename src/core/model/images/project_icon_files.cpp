/*
 * Turns image files into PNG icons, either from one path or by searching a project folder for
 * files named like a logo. The search collects regular files whose stem and extension both match,
 * then sorts them by rank, depth and path. The folder function decodes them in that order and
 * stops at the first that gives an image. Both routes decode with make_project_icon and encode
 * with project_icon_png, and a failure comes back as an empty optional. Nothing is kept between
 * calls.
 */
#include "core/model/images/project_icon_files.h"

#include "base/base64.h"
#include "base/utf8.h"

#include <QBuffer>
#include <QImage>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace mirvane::core {

namespace fs = std::filesystem;

namespace {

constexpr size_t kMaxDepth = 5;

// The order is the ranking: index i becomes rank i + 1, so "logo" is 1 and "favicon" is 8. Entries
// must be lower case with hyphens, because they are compared with normalised stems.
constexpr std::array<std::string_view, 8> kFixedStems = {
    "logo", "app-logo", "logomark", "logo-mark", "app-icon", "appicon", "icon", "favicon"};

constexpr std::array<std::string_view, 7> kPlatformSuffixes = {
    "-desktop", "-mobile", "-web", "-app", "-ios", "-cli", "-android"};

// Compared with the folder name as spelled on disk, so "tests" is skipped but "Tests" is entered.
constexpr std::array<std::string_view, 9> kSkippedFolders = {
    "dist", "test", "tests", "build", "target", "vendor", "examples", "generated", "node_modules"};

// The root locale keeps the result the same for every user language; under Turkish rules "ICON"
// would get a dotless i and no longer match "icon".
std::string unicode_lower(std::string_view s) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

// Lower-cased with "_" as "-".
std::string normalised(std::string_view s) {
  std::string out = unicode_lower(s);
  std::replace(out.begin(), out.end(), '_', '-');
  return out;
}

// The text after the last "." of a file name; a leading "." does not count.
std::optional<std::string> extension_of(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

// The picked file's formats: those of a folder search without ICO.
std::optional<IconImageFormat> picked_format(std::string_view ext) {
  auto f = icon_format_from_extension(ext);
  if (f == IconImageFormat::Ico) return std::nullopt;
  return f;
}

// "My_App-desktop" gives the name "my-app-desktop" and the base "my-app", with four variants of
// each. Without a known suffix both are equal and the variants appear twice, which is harmless
// because only membership is tested. A folder name that is not valid UTF-8 gives no variants,
// leaving just the fixed stems to match.
std::vector<std::string> name_variants(const fs::path& folder) {
  std::string name;
  const std::string leaf = folder.filename().string();
  if (base::is_valid_utf8(leaf)) name = normalised(leaf);
  std::string base_name = name;
  for (auto suffix : kPlatformSuffixes)
    if (name.ends_with(suffix)) {
      base_name = name.substr(0, name.size() - suffix.size());
      break;
    }
  std::vector<std::string> out;
  for (const std::string* t : {&name, &base_name}) {
    // A folder called "-web" has an empty base; skipping it keeps bare "-logo", "-icon" and
    // "logo-" from becoming variants.
    if (t->empty()) continue;
    out.push_back(*t);
    out.push_back(*t + "-logo");
    out.push_back(*t + "-icon");
    out.push_back("logo-" + *t);
  }
  return out;
}

// Variants are tested first, so in a project called "icon" the file icon.png ranks 0 instead of 7.
std::optional<unsigned> rank_of(const std::string& stem, const std::vector<std::string>& variants) {
  if (std::find(variants.begin(), variants.end(), stem) != variants.end()) return 0;
  for (size_t i = 0; i < kFixedStems.size(); ++i)
    if (kFixedStems[i] == stem) return static_cast<unsigned>(i + 1);
  return std::nullopt;
}

bool never_entered(const std::string& name) {
  if (name.starts_with(".")) return name != ".github";
  return std::find(kSkippedFolders.begin(), kSkippedFolders.end(), name) != kSkippedFolders.end();
}

struct Candidate {
  fs::path path;
  unsigned rank;
  // Folders between the start folder and the file: 0 for a file directly inside it.
  size_t depth;
  IconImageFormat format;
};

}  // namespace

std::optional<std::string> project_icon_png(const ProjectIconImage& image) {
  // The copy below reads width × height × 4 bytes, so the buffer must hold exactly that: 24 bytes
  // for a 2x3 image.
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4)
    return std::nullopt;
  QImage q(image.width, image.height, QImage::Format_RGBA8888);
  if (q.isNull()) return std::nullopt;
  for (int y = 0; y < image.height; ++y)
    std::memcpy(q.scanLine(y), image.pixels.data() + static_cast<size_t>(y) * image.width * 4,
                static_cast<size_t>(image.width) * 4);
  QBuffer buffer;
  if (!buffer.open(QIODevice::WriteOnly) || !q.save(&buffer, "PNG")) return std::nullopt;
  const QByteArray& bytes = buffer.data();
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

std::optional<ProjectIcon> project_icon_from_file(const fs::path& path) {
  const std::string name = path.filename().string();
  auto ext = extension_of(name);
  if (!ext || !base::is_valid_utf8(*ext)) return std::nullopt;
  auto format = picked_format(*ext);
  if (!format) return std::nullopt;
  auto image = make_project_icon(path, *format);
  if (!image) return std::nullopt;
  auto png = project_icon_png(*image);
  if (!png) return std::nullopt;
  ProjectIcon icon;
  icon.kind = ProjectIcon::Kind::Png;
  icon.value = base::base64_encode(*png);
  return icon;
}

std::vector<std::pair<fs::path, IconImageFormat>> find_project_icon_candidates(const fs::path& folder) {
  const auto variants = name_variants(folder);
  std::vector<Candidate> found;
  // The start folder is pushed without the never_entered test, so a project that itself lives in a
  // folder named "build" is still searched.
  std::vector<std::pair<fs::path, size_t>> stack{{folder, 0}};
  while (!stack.empty()) {
    auto [dir, depth] = std::move(stack.back());
    stack.pop_back();
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    // A missing or unreadable folder adds nothing, and the rest of the stack is still searched.
    if (ec) continue;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      const fs::directory_entry& entry = *it;
      std::error_code kind_ec;
      // Looks at the entry itself, not at a link's target, so links can be dropped and cannot lead
      // the walk outside the folder or round in a loop.
      const fs::file_status st = entry.symlink_status(kind_ec);
      if (kind_ec || fs::is_symlink(st)) continue;
      const std::string name = entry.path().filename().string();
      if (fs::is_directory(st)) {
        // Files at depth 5 are still listed, but folders found there are not pushed.
        if (depth < kMaxDepth && !never_entered(name)) stack.emplace_back(entry.path(), depth + 1);
        continue;
      }
      if (!fs::is_regular_file(st)) continue;
      const std::string stem = entry.path().stem().string();
      auto ext = extension_of(name);
      if (!ext || !base::is_valid_utf8(stem) || !base::is_valid_utf8(*ext)) continue;
      auto rank = rank_of(normalised(stem), variants);
      auto format = icon_format_from_extension(*ext);
      if (rank && format) found.push_back({entry.path(), *rank, depth, *format});
    }
  }
  // The path as last key makes the result independent of the order in which the file system lists
  // entries.
  std::sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) {
    if (a.rank != b.rank) return a.rank < b.rank;
    if (a.depth != b.depth) return a.depth < b.depth;
    return a.path < b.path;
  });
  std::vector<std::pair<fs::path, IconImageFormat>> out;
  out.reserve(found.size());
  for (auto& c : found) out.emplace_back(std::move(c.path), c.format);
  return out;
}

std::optional<std::string> project_icon_png_from_folder(const fs::path& folder) {
  for (const auto& [path, format] : find_project_icon_candidates(folder)) {
    auto image = make_project_icon(path, format);
    // A candidate that does not decode is passed over, so a damaged logo.png does not hide a good
    // icon.svg.
    if (image) return project_icon_png(*image);
  }
  return std::nullopt;
}

}  // namespace mirvane::core
