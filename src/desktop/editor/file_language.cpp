/*
 * Picks a highlighting language from two fixed tables: the whole file name is tried first, then
 * the extension, and "text" is the answer when neither matches. The returned views point at string
 * literals, so callers may keep them.
 */
#include "desktop/editor/file_language.h"

#include "base/unicode_case.h"
#include "base/utf8.h"
#include "core/model/threads/text.h"

#include <array>
#include <utility>

namespace mirvane::desktop {
namespace {

using Row = std::pair<std::string_view, std::string_view>;

// Keys must be lower case, since the file name is lowered before it is compared.
constexpr std::array<Row, 7> kNames = {{{".bashrc", "bash"},
                                        {".zshrc", "bash"},
                                        {".profile", "bash"},
                                        {".bash_profile", "bash"},
                                        {"makefile", "make"},
                                        {"gnumakefile", "make"},
                                        {"cargo.lock", "toml"}}};

// Keys have no dot, must match case exactly and may have at most 8 bytes ("markdown" just fits); a
// longer one would never be reached. The array size has to follow the number of rows.
constexpr std::array<Row, 40> kExtensions = {{
    {"c", "c"},           {"h", "c"},           {"cc", "cpp"},        {"hh", "cpp"},
    {"cpp", "cpp"},       {"cxx", "cpp"},       {"hpp", "cpp"},       {"hxx", "cpp"},
    {"rs", "rust"},       {"go", "go"},         {"py", "python"},     {"pyi", "python"},
    {"js", "javascript"}, {"mjs", "javascript"}, {"cjs", "javascript"}, {"jsx", "javascript"},
    {"ts", "typescript"}, {"mts", "typescript"}, {"cts", "typescript"}, {"tsx", "tsx"},
    {"md", "markdown"},   {"mdx", "markdown"},  {"markdown", "markdown"}, {"sh", "bash"},
    {"zsh", "bash"},      {"bash", "bash"},     {"css", "css"},       {"scss", "css"},
    {"htm", "html"},      {"html", "html"},     {"svg", "html"},      {"xml", "html"},
    {"yml", "yaml"},      {"yaml", "yaml"},     {"json", "json"},     {"jsonc", "json"},
    {"toml", "toml"},     {"java", "java"},     {"diff", "diff"},     {"patch", "diff"},
}};

}  // namespace

std::string_view language_for_file_name(const std::filesystem::path& path) {
  const std::string name = base::unicode_lower(core::path_lossy(path.filename()));
  for (const auto& [n, language] : kNames)
    if (n == name) return language;
  // Only the part from the last dot counts, so "a.tar.gz" looks up "gz" and ends as "text". A name
  // such as ".bashrc" has no extension at all and depends on the name table.
  std::string ext = path.extension().native();
  if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
  if (ext.empty() || ext.size() > 8 || !base::is_valid_utf8(ext)) return "text";
  for (const auto& [e, language] : kExtensions)
    if (e == ext) return language;
  return "text";
}

}  // namespace mirvane::desktop
