// Build-time generator of the translation tables.
//
//   i18n_gen <output.cpp> <table files...>
//
// Each table file is UTF-8 text, one pair per line:
//   English key <TAB> zh-CN <TAB> zh-TW <TAB> ja <TAB> ko
// An empty cell means the language has no pair for that row (the key then
// shows in English); a cell of "=" alone pairs the key with itself, a text
// kept in English on purpose. Lines starting with '#' and empty lines are skipped.
// "\t", "\n" and "\\" stand for a tab, a line break and a backslash.
// A file's name starts with its array number (1-6) and a '-'; files are
// taken in name order, rows in line order, and that is the table order in
// which a later pair of the same key wins.
//
// The generator refuses (exit 1) a row whose translation does not carry
// exactly the placeholders ("{name}") of its key.
#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kLanguages = 4;
constexpr int kArrays = 6;
const char* const kCodes[kLanguages] = {"zh-CN", "zh-TW", "ja", "ko"};

struct Row {
  std::string key;
  std::array<std::string, kLanguages> tr;
};

std::string unescape(const std::string& s, bool& ok) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\') {
      out.push_back(s[i]);
      continue;
    }
    if (++i == s.size()) {
      ok = false;
      break;
    }
    switch (s[i]) {
      case 't': out.push_back('\t'); break;
      case 'n': out.push_back('\n'); break;
      case '\\': out.push_back('\\'); break;
      default: ok = false;
    }
  }
  return out;
}

std::vector<std::string> placeholders(const std::string& s) {
  std::vector<std::string> out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '{') continue;
    size_t j = i + 1;
    while (j < s.size() && (isalnum(static_cast<unsigned char>(s[j])) || s[j] == '_')) ++j;
    if (j > i + 1 && j < s.size() && s[j] == '}') out.push_back(s.substr(i, j - i + 1));
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::string literal(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c < 0x20 || c >= 0x7f) {
      // Octal escapes cannot run into a following digit the way hex ones do.
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: i18n_gen <output.cpp> <table files...>\n";
    return 1;
  }
  std::vector<std::filesystem::path> files(argv + 2, argv + argc);
  std::sort(files.begin(), files.end(),
            [](const auto& a, const auto& b) { return a.filename() < b.filename(); });

  // rows[language][array]
  std::array<std::array<std::vector<std::pair<std::string, std::string>>, kArrays>, kLanguages>
      tables;
  int errors = 0;
  for (const auto& file : files) {
    std::string name = file.filename().string();
    if (name.size() < 2 || name[0] < '1' || name[0] > '0' + kArrays || name[1] != '-') {
      std::cerr << file.string() << ": the name must start with an array number 1-6 and '-'\n";
      return 1;
    }
    int array = name[0] - '1';
    std::ifstream in(file, std::ios::binary);
    if (!in) {
      std::cerr << file.string() << ": cannot read\n";
      return 1;
    }
    std::string line;
    int lineno = 0;
    while (std::getline(in, line)) {
      ++lineno;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty() || line[0] == '#') continue;
      std::vector<std::string> cells;
      std::stringstream ss(line);
      std::string cell;
      size_t start = 0;
      while (true) {
        size_t tab = line.find('\t', start);
        cells.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) break;
        start = tab + 1;
      }
      auto where = file.string() + ":" + std::to_string(lineno) + ": ";
      if (cells.size() != 1 + kLanguages) {
        std::cerr << where << "expected 5 tab-separated cells, found " << cells.size() << "\n";
        ++errors;
        continue;
      }
      bool ok = true;
      Row row;
      row.key = unescape(cells[0], ok);
      for (int l = 0; l < kLanguages; ++l)
        row.tr[l] = cells[1 + l] == "=" ? row.key : unescape(cells[1 + l], ok);
      if (!ok || row.key.empty()) {
        std::cerr << where << "bad escape or empty key\n";
        ++errors;
        continue;
      }
      auto want = placeholders(row.key);
      bool any = false;
      for (int l = 0; l < kLanguages; ++l) {
        if (row.tr[l].empty()) continue;
        any = true;
        if (placeholders(row.tr[l]) != want) {
          std::cerr << where << kCodes[l] << " translation of \"" << row.key
                    << "\" does not keep its placeholders\n";
          ++errors;
        }
        tables[l][array].emplace_back(row.key, row.tr[l]);
      }
      if (!any) {
        std::cerr << where << "no translation\n";
        ++errors;
      }
    }
  }
  if (errors) return 1;

  std::ostringstream out;
  out << "// Generated from src/core/model/i18n/data by i18n_gen. Do not edit.\n"
         "#include \"core/model/i18n/tables.h\"\n\n"
         "namespace mirvane::core::i18n_data {\nnamespace {\n\n";
  for (int l = 0; l < kLanguages; ++l) {
    for (int a = 0; a < kArrays; ++a) {
      const auto& rows = tables[l][a];
      out << "constexpr Pair k" << l << "_" << a << "[] = {\n";
      for (const auto& [en, tr] : rows)
        out << "    {" << literal(en) << ", " << en.size() << ", " << literal(tr) << ", "
            << tr.size() << "},\n";
      if (rows.empty()) out << "    {\"\", 0, \"\", 0},\n";
      out << "};\n";
    }
  }
  out << "\n}  // namespace\n\nconst Table kTables[kTranslatedLanguages] = {\n";
  for (int l = 0; l < kLanguages; ++l) {
    out << "    {{";
    for (int a = 0; a < kArrays; ++a) {
      out << "{k" << l << "_" << a << ", " << (tables[l][a].empty() ? 0 : tables[l][a].size())
          << "}" << (a + 1 < kArrays ? ", " : "");
    }
    out << "}},\n";
  }
  out << "};\n\n}  // namespace mirvane::core::i18n_data\n";

  // Rewrite only on change, so an unchanged table does not rebuild.
  std::string text = out.str();
  {
    std::ifstream old(argv[1], std::ios::binary);
    std::stringstream prev;
    prev << old.rdbuf();
    if (old && prev.str() == text) return 0;
  }
  std::ofstream o(argv[1], std::ios::binary | std::ios::trunc);
  o << text;
  return o ? 0 : 1;
}
