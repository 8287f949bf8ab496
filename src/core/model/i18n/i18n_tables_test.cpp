// The rules of the table files themselves (data/*.tsv): every row
// translates every language, and every row keeps to the glossary
// (data/glossary.tsv) of the words each language uses for the product's
// terms.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace mirvane::core {
namespace {

namespace fs = std::filesystem;

// The order matches the cells of a row: language l has its text in cells[1 + l] and its glossary
// words in chosen[l] and wrong[l].
constexpr const char* kLanguages[] = {"zh-CN", "zh-TW", "ja", "ko"};

struct Row {
  std::string where;               // file:line
  std::vector<std::string> cells;  // English, zh-CN, zh-TW, ja, ko
};

fs::path data_dir() { return fs::path(MIRVANE_SOURCE_DIR) / "src/core/model/i18n/data"; }

// Empty cells are kept, because the tests count cells: "a", two tabs and "b" give three cells with
// an empty one in the middle, and a trailing tab adds an empty last cell.
std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    const size_t tab = line.find('\t', start);
    out.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return out;
    start = tab + 1;
  }
}

// The rows of one file, comments and empty lines left out.
std::vector<Row> read_rows(const fs::path& file) {
  std::vector<Row> rows;
  std::ifstream in(file, std::ios::binary);
  std::string line;
  // n also counts the skipped lines, so that `where` gives the line's real position in the file. A
  // file that cannot be opened simply gives no rows; the minimum sizes asserted in the tests catch
  // that.
  for (int n = 1; std::getline(in, line); ++n) {
    // Binary mode leaves the carriage return of a CRLF line in place. Left there, it would end up
    // in the Korean cell, and a blank line would not count as empty.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    rows.push_back({file.filename().string() + ":" + std::to_string(n), split_tabs(line)});
  }
  return rows;
}

// Every table file's rows, files in name order.
std::vector<Row> table_rows() {
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(data_dir())) {
    const std::string name = e.path().filename().string();
    // Takes names that start with a digit from 1 to 6 and a hyphen, which keeps glossary.tsv out
    // of the translated rows.
    if (e.path().extension() == ".tsv" && name.size() > 1 && name[0] >= '1' && name[0] <= '6' && name[1] == '-')
      files.push_back(e.path());
  }
  // A directory iterator promises no order, so sorting keeps the order of reported faults the same
  // on every machine.
  std::sort(files.begin(), files.end());
  std::vector<Row> rows;
  for (const auto& f : files) {
    auto more = read_rows(f);
    rows.insert(rows.end(), more.begin(), more.end());
  }
  return rows;
}

// One glossary term: the English expression and, per language, the words a
// matching row uses (one of them) and those it must not use.
struct Term {
  std::string english;
  std::regex pattern;
  std::vector<std::string> chosen[4], wrong[4];
};

// Only a comma followed by a space separates words; a comma alone stays part of a word. Empty
// pieces are dropped, so an empty cell gives an empty list, which later means no demand on that
// language.
std::vector<std::string> split_words(const std::string& s) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < s.size()) {
    size_t comma = s.find(", ", start);
    if (comma == std::string::npos) comma = s.size();
    if (comma > start) out.push_back(s.substr(start, comma - start));
    start = comma + 2;
  }
  return out;
}

std::vector<Term> parse_glossary(const std::vector<Row>& rows) {
  std::vector<Term> terms;
  for (const Row& r : rows) {
    EXPECT_EQ(r.cells.size(), 5u) << r.where;
    // EXPECT_EQ only records the failure, so the row must be skipped here before the code below
    // indexes five cells.
    if (r.cells.size() != 5) continue;
    Term t{r.cells[0], std::regex(r.cells[0], std::regex::ECMAScript | std::regex::icase), {}, {}};
    for (int l = 0; l < 4; ++l) {
      const std::string& cell = r.cells[1 + l];
      // Without the sign, bar is npos and the whole cell becomes the chosen words. "对话 ≠ 会话, 线程"
      // gives 对话 as chosen and 会话 and 线程 as wrong.
      const size_t bar = cell.find(" \u2260 ");
      t.chosen[l] = split_words(cell.substr(0, bar));
      if (bar != std::string::npos) t.wrong[l] = split_words(cell.substr(bar + std::string(" \u2260 ").size()));
    }
    terms.push_back(std::move(t));
  }
  return terms;
}

// A text as the glossary reads it: without `code`, {placeholders}, paths and
// command-line words (--thread, allow_session, thread:<id>).
std::string prose(const std::string& text) {
  static const std::regex kCode(R"(`[^`]*`|\{[A-Za-z0-9_]+\}|[!-~]*/[!-~]*|--[A-Za-z0-9-]+|[A-Za-z0-9]*_[A-Za-z0-9_]*|[A-Za-z]+:<[A-Za-z]+>)");
  // Each match becomes a space instead of nothing, so the words on either side of it do not run
  // together.
  return std::regex_replace(text, kCode, " ");
}

// The word goes into the pattern unescaped, so characters with a meaning in regular expressions
// would act as such.
bool contains_word(const std::string& text, const std::string& word) {
  const std::regex whole("\\b" + word + "\\b", std::regex::ECMAScript | std::regex::icase);
  return std::regex_search(text, whole);
}

// What is wrong with the rows by the terms, one line a fault.
std::vector<std::string> glossary_faults(const std::vector<Row>& rows, const std::vector<Term>& terms) {
  std::vector<std::string> faults;
  for (const Row& r : rows) {
    if (r.cells.size() != 5) continue;
    const std::string english = prose(r.cells[0]);
    for (const Term& t : terms) {
      std::smatch m;
      if (!std::regex_search(english, m, t.pattern)) continue;
      // A pattern may have to match more than the term itself, and then marks the term with its
      // first group. For "Copy the agent's id" the agent pattern of the test below matches "Copy
      // the agent" as a whole, but group 1 is "agent".
      const std::string word = t.pattern.mark_count() > 0 ? m[1].str() : m[0].str();
      for (int l = 0; l < 4; ++l) {
        const std::string& cell = r.cells[1 + l];
        // Nothing to check: an empty cell is reported by EveryRowTranslatesEveryLanguage, and "="
        // means the text stays English.
        if (cell.empty() || cell == "=") continue;
        const std::string tr = prose(cell);
        // A plain substring search, since Chinese and Japanese put no spaces between words.
        const auto has = [&](const std::string& w) { return tr.find(w) != std::string::npos; };
        std::string fault;
        // One of the chosen words is enough, and so is the English word left standing in the
        // translation, as with the name of a command.
        if (!t.chosen[l].empty() && std::none_of(t.chosen[l].begin(), t.chosen[l].end(), has) &&
            !contains_word(tr, word))
          fault += " lacks " + t.chosen[l].front();
        // Checked apart from the chosen words: a cell that uses a right word and a wrong one is
        // still a fault.
        for (const auto& w : t.wrong[l])
          if (has(w)) fault += " uses " + w;
        if (!fault.empty())
          faults.push_back(r.where + " " + kLanguages[l] + " (" + t.english + "):" + fault + ": " + cell);
      }
    }
  }
  return faults;
}

TEST(I18nTables, EveryRowTranslatesEveryLanguage) {
  const std::vector<Row> rows = table_rows();
  // Without a minimum, a wrong data directory or a changed naming scheme would leave no rows and
  // the test would pass.
  ASSERT_GT(rows.size(), 1000u);
  for (const Row& r : rows) {
    // Fatal, unlike the checks after it, because they index all five cells.
    ASSERT_EQ(r.cells.size(), 5u) << r.where;
    EXPECT_FALSE(r.cells[0].empty()) << r.where;
    for (int l = 0; l < 4; ++l)
      EXPECT_FALSE(r.cells[1 + l].empty())
          << r.where << ": no " << kLanguages[l] << " translation of \"" << r.cells[0]
          << "\" (write it, or \"=\" for a text kept in English on purpose)";
  }
}

// t:1, t:2 and t:6 each break a zh-CN rule. t:3 passes because "thread" stays in the translations,
// t:4 because prose() removes both English mentions, and t:5 because the pattern's lookahead
// rejects texts with "ssh". The "=" of t:6 exempts zh-TW.
TEST(I18nTables, TheGlossaryCheckFindsWrongAndMissingWords) {
  const std::vector<Term> terms = parse_glossary({
      {"g:1", {R"(\bthreads?\b)", "对话 \u2260 会话, 线程", "對話", "スレッド", "스레드"}},
      {"g:2", {R"(^(?![\s\S]*\bssh\b)[\s\S]*?\b(agents?)\b)", "智能体 \u2260 代理", "代理", "エージェント", "에이전트"}},
  });
  ASSERT_EQ(terms.size(), 2u);
  const std::vector<Row> rows = {
      {"t:1", {"no thread {id} there", "那里没有会话 {id}", "那裡沒有對話 {id}", "そこにスレッド {id} はありません", "그곳에 스레드 {id}이(가) 없습니다"}},
      {"t:2", {"an agent thread at the {level} access level", "智能体线程", "代理對話", "エージェントスレッド", "에이전트 스레드"}},
      // A command's name kept as it is, `code` and command-line words.
      {"t:3", {"unknown thread subcommand `{word}`", "未知的 thread 子命令", "未知的 thread 子命令", "不明な thread サブコマンド", "알 수 없는 thread 하위 명령"}},
      {"t:4", {"pass --thread or `mirvane threads`", "传入", "傳入", "渡す", "전달"}},
      {"t:5", {"Use the SSH agent", "使用 SSH 代理", "使用 SSH 代理", "SSH エージェントを使う", "SSH 에이전트 사용"}},
      {"t:6", {"Copy the agent's id", "复制代理 ID", "=", "エージェント", "에이전트"}},
  };
  EXPECT_EQ(glossary_faults(rows, terms),
            (std::vector<std::string>{
                R"(t:1 zh-CN (\bthreads?\b): lacks 对话 uses 会话: 那里没有会话 {id})",
                R"(t:2 zh-CN (\bthreads?\b): lacks 对话 uses 线程: 智能体线程)",
                R"(t:6 zh-CN (^(?![\s\S]*\bssh\b)[\s\S]*?\b(agents?)\b): lacks 智能体 uses 代理: 复制代理 ID)",
            }));
}

TEST(I18nTables, EveryRowUsesTheGlossaryWords) {
  const std::vector<Term> terms = parse_glossary(read_rows(data_dir() / "glossary.tsv"));
  ASSERT_GE(terms.size(), 10u);
  // ADD_FAILURE does not stop the test, so one run lists every fault.
  for (const std::string& fault : glossary_faults(table_rows(), terms)) ADD_FAILURE() << fault;
}

}  // namespace
}  // namespace mirvane::core
