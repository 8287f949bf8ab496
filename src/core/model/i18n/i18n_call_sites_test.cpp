// Every text the code hands to the translation lookup, written as a literal
// at the call, is a key of the translation tables. The calls are the
// lookups themselves (i18n_translate, i18n_translate_owned,
// i18n_translate_fmt) and the one-statement wrappers around them that a
// file defines, or that a header it includes, directly or not, defines or
// declares ("QString tr_text(std::string_view text) { return
// ...i18n_translate(text)...; }").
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

// The text parameter a wrapper takes first: a string view, a C string or a
// string reference.
constexpr const char* kTextParam =
    R"((?:const\s+)?(?:std::string_view|const\s+char\s*\*|char\s+const\s*\*|std::string\s*const\s*&|std::string\s*&)\s*(\w+))";

// The names of the wrappers `source` defines: functions and lambdas whose
// body is one return statement handing their first (text) parameter to the
// lookup, whatever other parameters they take ("QString tr_text(
// std::string_view text) { return ...i18n_translate(text)...; }",
// "auto word = [](const char* w, Tone t) { return Word{i18n_translate_owned(w), t}; }").
std::set<std::string> wrappers_in(const std::string& source) {
  static const std::regex head(std::string(R"((?:(\w+)|auto\s+(\w+)\s*=\s*\[[^\]]*\])\(\s*)") + kTextParam +
                               R"(\s*(?:,[^(){};]*)?\)\s*(?:const\s*)?(?:->\s*[\w:<>]+\s*)?\{\s*return[^;}]*$)");
  std::set<std::string> out;
  for (size_t at = source.find("i18n_translate"); at != std::string::npos;
       at = source.find("i18n_translate", at + 1)) {
    const size_t from = at > 300 ? at - 300 : 0;
    const std::string before = source.substr(from, at - from);
    std::smatch m;
    if (!std::regex_search(before, m, head)) continue;
    const std::string name = m[1].matched ? m[1].str() : m[2].str();
    const std::string param = m[3].str();
    size_t i = at;
    while (i < source.size() && ident_char(source[i])) ++i;
    i = skip_space(source, i);
    if (i >= source.size() || source[i] != '(') continue;
    i = skip_space(source, i + 1);
    if (source.compare(i, param.size(), param) == 0 && !ident_char(source[i + param.size()]))
      out.insert(name);
  }
  return out;
}

// Which of `names` the header `source` declares with a text first
// parameter ("QString card_tr(std::string_view english);"): a wrapper
// defined in a source file and offered to others through its header.
std::set<std::string> declared_in(const std::string& source, const std::set<std::string>& names) {
  std::set<std::string> out;
  for (const std::string& name : names) {
    if (source.find(name + "(") == std::string::npos) continue;
    const std::regex decl("\\b" + name + R"(\(\s*)" + kTextParam + R"(\s*(?:,[^(){};]*)?\)\s*(?:const\s*)?;)");
    if (std::regex_search(source, decl)) out.insert(name);
  }
  return out;
}

// The files `source` includes by their path under src/ ("#include
// \"core/model/i18n/i18n.h\"").
std::vector<std::string> includes_of(const std::string& source) {
  static const std::regex include(R"re(#include\s+"([^"]+)")re");
  std::vector<std::string> out;
  for (std::sregex_iterator it(source.begin(), source.end(), include), end; it != end; ++it)
    out.push_back((*it)[1].str());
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

// The lookup names each file reaches: the lookups, the wrappers the file
// defines, and the wrappers defined or declared in the headers it includes,
// directly or through other headers.
std::map<std::string, std::set<std::string>> lookup_names(const std::map<std::string, std::string>& files) {
  std::map<std::string, std::set<std::string>> own;
  std::set<std::string> all;
  for (const auto& [path, source] : files) {
    own[path] = wrappers_in(source);
    all.insert(own[path].begin(), own[path].end());
  }
  // What a header offers its includers.
  std::map<std::string, std::set<std::string>> offered;
  for (const auto& [path, source] : files) {
    if (!path.ends_with(".h")) continue;
    offered[path] = own[path];
    for (const auto& d : declared_in(source, all)) offered[path].insert(d);
  }
  std::map<std::string, std::set<std::string>> out;
  for (const auto& [path, source] : files) {
    std::set<std::string> names = {"i18n_translate", "i18n_translate_owned", "i18n_translate_fmt"};
    names.insert(own[path].begin(), own[path].end());
    std::set<std::string> seen;
    std::vector<std::string> todo = includes_of(source);
    while (!todo.empty()) {
      const std::string header = todo.back();
      todo.pop_back();
      if (!seen.insert(header).second) continue;
      const auto it = files.find(header);
      if (it == files.end()) continue;
      names.insert(offered[header].begin(), offered[header].end());
      for (auto& next : includes_of(it->second)) todo.push_back(std::move(next));
    }
    out[path] = std::move(names);
  }
  return out;
}

TEST(I18nCallSites, TheScanFollowsDeclaredWrappersAndIndirectIncludes) {
  const std::map<std::string, std::string> files = {
      {"ui/parts.h", "#pragma once\nQString part_tr(std::string_view english);\n"},
      {"ui/parts.cpp",
       "#include \"ui/parts.h\"\nQString part_tr(std::string_view english) { return qs(i18n_translate(english)); }\n"},
      {"ui/card.h", "#pragma once\n#include \"ui/parts.h\"\n"},
      {"ui/card.cpp", "#include \"ui/card.h\"\nvoid f() { part_tr(\"Reply\"); }\n"},
      {"ui/other.cpp", "void g() { part_tr(\"not reached: no include\"); }\n"},
      {"ui/rows.cpp",
       "std::string count(std::string_view key, int n) { return i18n_translate_fmt(key, {{\"n\", s(n)}}); }\n"
       "void h() { auto word = [](const char* w, Tone t) { return Word{i18n_translate_owned(w), t}; };\n"
       "  count(\"{n} rows\", 2); word(\"Ready\", Tone::ok); }\n"},
  };
  const auto names = lookup_names(files);
  std::set<std::string> got;
  for (const auto& [path, source] : files)
    for (const auto& text : literals_of_calls(source, names.at(path))) got.insert(path + ": " + text);
  EXPECT_EQ(got, (std::set<std::string>{"ui/card.cpp: Reply", "ui/rows.cpp: {n} rows", "ui/rows.cpp: Ready"}));
}

TEST(I18nCallSites, EveryLiteralHandedToTheLookupIsInTheTables) {
  const fs::path src = fs::path(MIRVANE_SOURCE_DIR) / "src";
  ASSERT_TRUE(fs::is_directory(src)) << src;
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(src)) {
    if (!e.is_regular_file()) continue;
    const fs::path p = e.path();
    const std::string name = p.filename().string();
    if (p.extension() != ".cpp" && p.extension() != ".h") continue;
    if (name.ends_with("_test.cpp") || name.ends_with("_testing.h") || name.ends_with("_fuzz.cpp")) continue;
    files[fs::relative(p, src).generic_string()] = read(p);
  }
  ASSERT_GT(files.size(), 100u);
  const std::set<std::string> keys = table_keys();
  const auto names = lookup_names(files);
  size_t checked = 0;
  for (const auto& [path, source] : files) {
    for (const std::string& text : literals_of_calls(source, names.at(path))) {
      ++checked;
      EXPECT_TRUE(keys.count(text)) << path << ": \"" << text << "\" is not in the translation tables";
    }
  }
  // The scan reaches the code: far more than a handful of calls.
  EXPECT_GT(checked, 500u);
}

}  // namespace
}  // namespace mirvane::core
