// Every text the code hands to the translation lookup, written as a literal
// at the call, is a key of the translation tables. The calls are the
// lookups themselves (i18n_translate, i18n_translate_owned,
// i18n_translate_fmt) and the one-line wrappers around them that a file
// defines, or that a header it includes defines ("QString tr_text(
// std::string_view text) { return ...i18n_translate(text)...; }").
#include "core/model/i18n/i18n.h"
#include "core/model/i18n/tables.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace mirvane::core {
namespace {

namespace fs = std::filesystem;

bool ident_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

size_t skip_space(const std::string& s, size_t i) {
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  return i;
}

// Reads the C++ string literal at `i` (a '"'), escapes decoded; moves `i`
// past it. False when there is none.
bool read_literal(const std::string& s, size_t& i, std::string& out) {
  if (i >= s.size() || s[i] != '"') return false;
  for (++i; i < s.size() && s[i] != '"'; ++i) {
    if (s[i] != '\\') {
      out += s[i];
      continue;
    }
    if (++i >= s.size()) return false;
    const char c = s[i];
    if (c == 'n') out += '\n';
    else if (c == 't') out += '\t';
    else if (c == 'u' || c == 'x') {
      const size_t len = c == 'u' ? 4 : 2;
      const unsigned long cp = std::stoul(s.substr(i + 1, len), nullptr, 16);
      i += len;
      // UTF-8 of the code point.
      if (cp < 0x80) {
        out += static_cast<char>(cp);
      } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
      } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
      }
    } else {
      out += c;
    }
  }
  if (i >= s.size()) return false;
  ++i;
  return true;
}

// The names of the one-line wrappers `source` defines.
std::set<std::string> wrappers_in(const std::string& source) {
  static const std::regex head(
      R"((\w+)\(\s*(?:const\s+)?(?:std::string_view|const\s+char\s*\*|char\s+const\s*\*|std::string\s*const\s*&|std::string\s*&)\s*(\w+)\s*\)\s*(?:const\s*)?\{\s*return[^;{}]*$)");
  std::set<std::string> out;
  for (size_t at = source.find("i18n_translate"); at != std::string::npos;
       at = source.find("i18n_translate", at + 1)) {
    const size_t from = at > 300 ? at - 300 : 0;
    const std::string before = source.substr(from, at - from);
    std::smatch m;
    if (!std::regex_search(before, m, head)) continue;
    size_t i = at;
    while (i < source.size() && ident_char(source[i])) ++i;
    i = skip_space(source, i);
    if (i >= source.size() || source[i] != '(') continue;
    i = skip_space(source, i + 1);
    if (source.compare(i, m[2].length(), m[2].str()) == 0 && !ident_char(source[i + m[2].length()]))
      out.insert(m[1].str());
  }
  return out;
}

// The literal first arguments of the calls of `names` in `source` (adjacent
// literals joined). A member call (`x.tr(`, `x->tr(`) is someone else's.
std::vector<std::string> literals_of_calls(const std::string& source, const std::set<std::string>& names) {
  std::vector<std::string> out;
  for (const std::string& name : names) {
    for (size_t at = source.find(name); at != std::string::npos; at = source.find(name, at + 1)) {
      if (at > 0 && (ident_char(source[at - 1]) || source[at - 1] == '.' ||
                     (source[at - 1] == '>' && at > 1 && source[at - 2] == '-')))
        continue;
      if (at > 0 && source[at - 1] == ':' && (at < 2 || source[at - 2] != ':')) continue;
      size_t i = at + name.size();
      if (i >= source.size() || source[i] != '(') continue;
      i = skip_space(source, i + 1);
      std::string text;
      bool any = false;
      while (i < source.size() && source[i] == '"') {
        if (!read_literal(source, i, text)) break;
        any = true;
        i = skip_space(source, i);
      }
      if (any && i < source.size() && (source[i] == ',' || source[i] == ')')) out.push_back(text);
    }
  }
  return out;
}

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The English keys of the tables (the Simplified Chinese table holds them
// all).
std::set<std::string> table_keys() {
  std::set<std::string> keys;
  for (const auto& array : i18n_data::kTables[0].arrays)
    for (size_t i = 0; i < array.count; ++i) keys.emplace(array.pairs[i].en, array.pairs[i].en_len);
  return keys;
}

TEST(I18nCallSites, TheScanFindsLookupsAndWrappersAndSkipsOtherCalls) {
  const std::string source = R"src(
QString tr_text(std::string_view text) { return QString::fromStdString(std::string(core::i18n_translate(text))); }
std::string other(std::string_view text) { return std::string(text); }
void f() {
  core::i18n_translate_owned("Script install");
  i18n_translate_fmt("Hello {name}", {{"name", n}});
  tr_text("Two "
          "parts");
  label->tr_text("member");
  other("not a lookup");
  tr_text(variable);
  core::i18n_translate("Usage (\u21e7\u2318U)");
}
)src";
  const std::set<std::string> wrappers = wrappers_in(source);
  EXPECT_EQ(wrappers, (std::set<std::string>{"tr_text"}));
  std::set<std::string> names = wrappers;
  names.insert({"i18n_translate", "i18n_translate_owned", "i18n_translate_fmt"});
  const std::vector<std::string> found = literals_of_calls(source, names);
  const std::set<std::string> got(found.begin(), found.end());
  EXPECT_EQ(got, (std::set<std::string>{"Script install", "Hello {name}", "Two parts",
                                        "Usage (\u21e7\u2318U)"}));
}

TEST(I18nCallSites, EveryLiteralHandedToTheLookupIsInTheTables) {
  const fs::path src = fs::path(MIRVANE_SOURCE_DIR) / "src";
  ASSERT_TRUE(fs::is_directory(src)) << src;
  std::map<fs::path, std::string> files;
  std::map<std::string, std::set<std::string>> header_wrappers;
  for (const auto& e : fs::recursive_directory_iterator(src)) {
    if (!e.is_regular_file()) continue;
    const fs::path p = e.path();
    const std::string name = p.filename().string();
    if (p.extension() != ".cpp" && p.extension() != ".h") continue;
    if (name.ends_with("_test.cpp") || name.ends_with("_testing.h") || name.ends_with("_fuzz.cpp")) continue;
    files[p] = read(p);
    if (p.extension() == ".h")
      if (auto w = wrappers_in(files[p]); !w.empty()) header_wrappers[fs::relative(p, src).string()] = std::move(w);
  }
  ASSERT_GT(files.size(), 100u);
  const std::set<std::string> keys = table_keys();
  size_t checked = 0;
  for (const auto& [path, source] : files) {
    std::set<std::string> names = {"i18n_translate", "i18n_translate_owned", "i18n_translate_fmt"};
    for (const auto& w : wrappers_in(source)) names.insert(w);
    for (const auto& [header, wrappers] : header_wrappers)
      if (source.find("#include \"" + header + "\"") != std::string::npos) names.insert(wrappers.begin(), wrappers.end());
    for (const std::string& text : literals_of_calls(source, names)) {
      ++checked;
      EXPECT_TRUE(keys.count(text)) << fs::relative(path, src).string() << ": \"" << text
                                    << "\" is not in the translation tables";
    }
  }
  // The scan reaches the code: far more than a handful of calls.
  EXPECT_GT(checked, 500u);
}

}  // namespace
}  // namespace mirvane::core
