/*
 * Reads the output of a turn's tool items and derives what the user has to act on. Both card
 * functions walk the given indices in order, take each item through tool_at, judge by its title or
 * command line whether it concerns them, then search its text and the JSON objects in it. Later
 * items can change what earlier ones left, so the order of the indices matters. No state is kept
 * between calls.
 */
#include "core/model/turn_cards/turn_cards.h"

#include "core/model/white_space.h"

#include "base/ascii.h"
#include "base/codec/parse.h"
#include "base/utf8.h"

#include <algorithm>

namespace mirvane::core {

namespace codec = base::codec;

namespace {

// Gives s whole when sep is not in it; "mcp__mirvane__wait_for_connector" cut at "__" leaves
// "wait_for_connector".
std::string_view after_last(std::string_view s, std::string_view sep) {
  auto at = s.rfind(sep);
  return at == std::string_view::npos ? s : s.substr(at + sep.size());
}

// A non-object, a missing key and a value of another type all give nullopt; an empty string is
// still a value.
std::optional<std::string> text_at(const codec::Value& v, std::string_view key) {
  const codec::Value* m = v.is_object() ? v.find(key) : nullptr;
  if (!m || !m->is_string()) return std::nullopt;
  return m->as_string();
}

// nullopt does not equal false, so a comparison with false tells a key that says no from one that
// is absent.
std::optional<bool> bool_at(const codec::Value& v, std::string_view key) {
  const codec::Value* m = v.is_object() ? v.find(key) : nullptr;
  if (!m || !m->is_bool()) return std::nullopt;
  return m->as_bool();
}

bool has_key(const codec::Value& v, std::string_view key) { return v.is_object() && v.find(key); }

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

bool contains(const std::string& s, std::string_view p) { return s.find(p) != std::string::npos; }

// Splits a command line into words and separators, resolving quotes and backslashes but expanding
// nothing: `a && b 'c d'` gives "a", "&&", "b" and "c d".
std::vector<std::string> shell_tokens(std::string_view s) {
  std::vector<std::string> out;
  std::string word;
  bool in_word = false;
  auto end_word = [&] {
    // The flag decides, not the length of the word, so a quoted empty argument still becomes a
    // token.
    if (in_word) out.push_back(std::move(word));
    word.clear();
    in_word = false;
  };
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '\n') {
      end_word();
      out.emplace_back("\n");
    } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
      end_word();
    } else if (c == '\'' || c == '"') {
      in_word = true;
      // Quoted text joins the word around it, and an unclosed quote runs to the end of the input.
      for (++i; i < s.size() && s[i] != c; ++i) {
        if (c == '"' && s[i] == '\\' && i + 1 < s.size()) ++i;
        word.push_back(s[i]);
      }
    } else if (c == '\\') {
      // An escaped space stays inside its word; a backslash that ends the input is dropped.
      if (i + 1 < s.size()) {
        word.push_back(s[++i]);
        in_word = true;
      }
    } else if (c == ';' || c == '(' || c == ')') {
      end_word();
      out.emplace_back(1, c);
    } else if (c == '&' || c == '|') {
      end_word();
      if (i + 1 < s.size() && s[i + 1] == c) {
        out.emplace_back(2, c);
        ++i;
      } else {
        out.emplace_back(1, c);
      }
    } else {
      word.push_back(c);
      in_word = true;
    }
  }
  end_word();
  return out;
}

bool is_assignment(const std::string& t) {
  auto eq = t.find('=');
  if (eq == std::string::npos || eq == 0) return false;
  for (size_t i = 0; i < eq; ++i) {
    char c = t[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
      return false;
  }
  return true;
}

// For a shell tool the command line in `detail` decides. One item can be both a computer and a
// browser tool.
bool is_computer_tool(const ToolItem& t) {
  std::string n = normalize_tool_name(t.title);
  return n == "mirvane_computer" || starts_with(n, "computer_") || n == "Computer" ||
         (t.detail && command_runs_cli_subcommand(*t.detail, "computer"));
}

bool is_browser_tool(const ToolItem& t) {
  std::string n = normalize_tool_name(t.title);
  return n == "mirvane_browser" || starts_with(n, "browser_") || n == "Browser" ||
         (t.detail && command_runs_cli_subcommand(*t.detail, "browser"));
}

// Null also for an index past the end and for a tool without output, so callers may dereference
// `output` unchecked.
const ToolItem* tool_at(const std::vector<ChatItem>& items, size_t i) {
  if (i >= items.size()) return nullptr;
  const ToolItem* t = items[i].get<ToolItem>();
  return t && t->output ? t : nullptr;
}

}  // namespace

// The cuts run in turn on what the one before left, and at most one program prefix comes off: "
// mcp_mirvane_tasks_list_connectors " becomes "list_connectors". Case is kept.
std::string normalize_tool_name(std::string_view name) {
  std::string_view n = base::trim_unicode_space(name);
  n = after_last(n, "__");
  n = after_last(n, ":");
  n = after_last(n, "/");
  n = base::trim_unicode_space(n);
  for (std::string_view prefix : {"mcp_mirvane_automation_", "mcp_mirvane_tasks_",
                                  "mirvane_automation_", "mirvane_tasks_"})
    if (starts_with(n, prefix)) {
      n.remove_prefix(prefix.size());
      break;
    }
  return std::string(n);
}

// at_command tells whether the next word would be a program name. It is set at the start and after
// each separator, so `ls; mirvane connectors` matches and `echo mirvane connectors` does not.
bool command_runs_cli_subcommand(std::string_view command, std::string_view subcommand) {
  auto tokens = shell_tokens(command);
  bool at_command = true;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const std::string& t = tokens[i];
    if (t == "\n" || t == ";" || t == "&" || t == "(" || t == "|" || t == "&&" || t == "||") {
      at_command = true;
      continue;
    }
    // shell_tokens has taken the quotes off the script, so it is one token and is read again as a
    // command line. The recursion ends because that token is shorter than the command holding it.
    if ((t == "-c" || t == "-lc" || t == "-ic") && i + 1 < tokens.size()) {
      if (command_runs_cli_subcommand(tokens[i + 1], subcommand)) return true;
    }
    if (at_command) {
      // Skipping the reset at the end of the loop lets the word after these still count as the
      // program.
      if (is_assignment(t) || t == "env" || t == "exec" || t == "time" || t == "nohup" ||
          t == "command")
        continue;
      std::string_view prog = t;
      while (!prog.empty() && (prog.front() == '"' || prog.front() == '\'')) prog.remove_prefix(1);
      while (!prog.empty() && (prog.back() == '"' || prog.back() == '\'')) prog.remove_suffix(1);
      auto slash = prog.find_last_of("/\\");
      if (slash != std::string_view::npos) prog = prog.substr(slash + 1);
      if ((base::eq_ignore_ascii_case(prog, "mirvane") ||
           base::eq_ignore_ascii_case(prog, "mirvane.exe")) &&
          i + 1 < tokens.size() && base::eq_ignore_ascii_case(tokens[i + 1], subcommand))
        return true;
    }
    at_command = false;
  }
  return false;
}

bool is_connector_tool(std::string_view title, const std::optional<std::string>& detail) {
  std::string n = normalize_tool_name(title);
  if (n == "list_connectors" || n == "connector_access" || n == "connect_connector" ||
      n == "wait_for_connector")
    return true;
  return detail && (command_runs_cli_subcommand(*detail, "connectors") ||
                    command_runs_cli_subcommand(*detail, "connector"));
}

// Whole text that parses to something else also falls through to the braces, so `[{"a":1}]` gives
// the inner object.
std::optional<codec::Value> json_object_of_text(std::string_view text) {
  std::string_view t = base::trim_unicode_space(text);
  if (t.empty()) return std::nullopt;
  if (auto v = codec::parse(t); v.ok() && v.value().is_object()) return std::move(v).value();
  auto first = t.find('{');
  auto last = t.rfind('}');
  // In "} {" the last closing brace is at 0 and the first opening one at 2; the length below would
  // wrap around.
  if (first == std::string_view::npos || last == std::string_view::npos || last <= first)
    return std::nullopt;
  if (auto v = codec::parse(t.substr(first, last - first + 1)); v.ok() && v.value().is_object())
    return std::move(v).value();
  return std::nullopt;
}

std::vector<codec::Value> json_objects_in_text(std::string_view text) {
  std::vector<codec::Value> out;
  if (auto one = json_object_of_text(text)) {
    out.push_back(std::move(*one));
    return out;
  }
  size_t i = 0;
  while ((i = text.find('{', i)) != std::string_view::npos) {
    size_t end = codec::object_text_end(text, i);
    if (end != std::string_view::npos) {
      auto v = codec::parse(text.substr(i, end - i));
      if (v.ok() && v.value().is_object()) {
        out.push_back(std::move(v).value());
        // Resumes behind the object, so objects nested in it are not listed again.
        i = end;
        continue;
      }
    }
    // A brace that opens no valid object may still have valid ones inside or after it.
    ++i;
  }
  return out;
}

std::vector<ConnectorCard> connector_cards_of_turn(const std::vector<ChatItem>& items,
                                                   const std::vector<size_t>& indices) {
  std::vector<ConnectorCard> cards;
  for (size_t idx : indices) {
    const ToolItem* tool = tool_at(items, idx);
    if (!tool || !is_connector_tool(tool->title, tool->detail)) continue;
    for (const auto& obj : json_objects_in_text(*tool->output)) {
      auto session = text_at(obj, "session_id");
      auto connector = text_at(obj, "connector");
      auto url = text_at(obj, "connect_url");
      // An object with all three is a connect result; any other is tried as a wait result below.
      bool connect = session && !session->empty() && connector && !connector->empty() && url &&
                     (starts_with(*url, "https://") || starts_with(*url, "http://"));
      if (connect) {
        auto title = text_at(obj, "title");
        auto avatar = text_at(obj, "avatar_url");
        auto same = std::find_if(cards.begin(), cards.end(),
                                 [&](const ConnectorCard& c) { return c.session_id == *session; });
        // A repeated session updates the link and a non-empty avatar; title, connector and wait
        // state stay as they were.
        if (same != cards.end()) {
          same->connect_url = *url;
          if (avatar && !avatar->empty()) same->avatar_url = *avatar;
          continue;
        }
        ConnectorCard card;
        card.session_id = *session;
        card.connector = *connector;
        card.title = title && !title->empty() ? *title : *connector;
        card.avatar_url = avatar ? *avatar : "";
        card.connect_url = *url;
        cards.push_back(std::move(card));
        continue;
      }
      auto status = text_at(obj, "status");
      if (!status || !connector || connector->empty()) continue;
      std::optional<ConnectorWait> wait;
      if (*status == "failed") {
        // The fallback is for a missing code; an empty one is kept as it is.
        wait = ConnectorAuthorizationFailed{text_at(obj, "error_code").value_or("authorization failed")};
      } else if (*status == "expired") {
        wait = ConnectorExpired{};
      } else if (*status == "connected") {
        ConnectorConnected c;
        if (const codec::Value* conn = obj.find("connection")) c.account = text_at(*conn, "account");
        auto add = text_at(obj, "add_url");
        if (add && !add->empty()) c.add_url = add;
        wait = c;
      }
      if (!wait) continue;
      // A wait result names a connector but no session is read from it, so the search runs from
      // the back and the latest card of that connector takes it.
      for (auto it = cards.rbegin(); it != cards.rend(); ++it)
        if (it->connector == *connector) {
          it->wait = std::move(wait);
          break;
        }
    }
  }
  return cards;
}

// Wraps the item in a list of one so that the rules of a turn apply. A wait result thus finds no
// card to attach to and gives false.
bool tool_result_needs_user(const ToolItem& tool) {
  if (!tool.output || trim_white_space(*tool.output).empty()) return false;
  const std::vector<ChatItem> items{ChatItem(tool)};
  for (const auto& card : connector_cards_of_turn(items, {0}))
    if (!card.connect_url.empty()) return true;
  return !automation_cards_of_turn(items, {0}).empty();
}

// Gathers flags over all items before building a prompt, because a later item can still alter or
// silence what an earlier one reported.
std::vector<AutomationPrompt> automation_cards_of_turn(const std::vector<ChatItem>& items,
                                                       const std::vector<size_t>& indices) {
  bool accessibility = false, screen = false, computer_off = false, browser_prompt = false,
       extension = false, mode_known = false;
  for (size_t idx : indices) {
    const ToolItem* tool = tool_at(items, idx);
    if (!tool) continue;
    const bool computer = is_computer_tool(*tool), browser = is_browser_tool(*tool);
    if (!computer && !browser) continue;
    const std::string& out = *tool->output;
    const bool done = tool->status == ToolStatus::Done;
    if (computer) {
      if (contains(out, "permission_missing: accessibility")) accessibility = true;
      if (contains(out, "permission_missing: screen_recording")) screen = true;
      if (contains(out, "computer_use_disabled")) computer_off = true;
    }
    if (browser) {
      // The later report sets `extension`. Within one output the disabled check comes second and
      // wins; across items the later item does.
      if (contains(out, "extension_not_connected")) {
        browser_prompt = true;
        extension = false;
      }
      if (contains(out, "browser_use_disabled")) {
        browser_prompt = true;
        extension = true;
      }
      if (contains(out, "headless_browser_disabled")) browser_prompt = true;
      if (done && (contains(out, "  mode: user") || contains(out, "  mode: headless"))) mode_known = true;
    }
    for (const auto& obj : json_objects_in_text(out)) {
      // A status without `supported` counts as supported; only an explicit false discards it.
      if (computer && has_key(obj, "accessibility") && has_key(obj, "screen_recording") &&
          bool_at(obj, "supported") != false) {
        if (bool_at(obj, "accessibility") == false) accessibility = true;
        if (bool_at(obj, "screen_recording") == false) screen = true;
        if (bool_at(obj, "enabled") == false && !accessibility && !screen) computer_off = true;
      }
      if (browser) {
        if (auto connected = bool_at(obj, "extension_connected")) {
          bool usable_ext = *connected && bool_at(obj, "enabled").value_or(false);
          bool headless_on = bool_at(obj, "headless_enabled").value_or(false);
          bool headless_avail = bool_at(obj, "headless_available").value_or(false);
          // With no usable extension, headless_enabled false and headless_available true, the
          // browser is usable only if default_mode is "headless".
          bool usable = text_at(obj, "default_mode") == "headless"
                            ? usable_ext || headless_avail
                            : usable_ext || (headless_on && headless_avail);
          // A usable status does not withdraw an earlier prompt; only mode_known does that.
          if (!usable) {
            browser_prompt = true;
            extension = *connected;
          }
        }
        auto mode = text_at(obj, "mode");
        if (done && (mode == "headless" || mode == "user")) mode_known = true;
      }
    }
  }
  std::vector<AutomationPrompt> out;
  // A missing permission takes precedence over computer use being off.
  if (accessibility || screen) out.emplace_back(ComputerPermissions{accessibility, screen});
  else if (computer_off) out.emplace_back(ComputerUseOff{});
  // mode_known holds for the whole turn, even if the successful call came before the failure.
  if (browser_prompt && !mode_known) out.emplace_back(BrowserUnavailable{extension});
  return out;
}

}  // namespace mirvane::core
