/*
 * Turns the text of a model listing into ModelInfo records. parse_model_list removes terminal
 * escapes, then reads text that opens with a brace or bracket as JSON; when that yields no model,
 * parse_text goes through the same text line by line. There each line is reduced to one piece,
 * checked against banners and rules, split by candidate_of into id and description, and the
 * description goes through split_default_marker to give the name and the default flag. No state is
 * kept between calls.
 */
#include "core/links/agents/model_list_text.h"

#include "base/ascii.h"
#include "base/codec/codec.h"
#include "base/utf8.h"

#include <algorithm>

namespace mirvane::core {

using zorbel::ModelInfo;

namespace {

constexpr std::size_t kMaxTextModels = 200;

std::string_view trim(std::string_view s) { return base::trim_unicode_space(s); }

// `s` without its trailing white space.
std::string_view trim_end(std::string_view s) {
  // The arithmetic below relies on trim returning a view into the same buffer. For "  ab " the
  // view starts at offset 2 with size 2, so the first 4 bytes are kept and leading space survives.
  std::string_view t = trim(s);
  if (t.empty()) return {};
  return s.substr(0, static_cast<std::size_t>(t.data() - s.data()) + t.size());
}

bool has_space(std::string_view s) { return base::contains_unicode_space(s); }

// The bullet characters besides "*", "-" and ">".
constexpr std::string_view kBullets[] = {"\u2022", "\u203A", "\u276F", "\u2713", "\u2714"};

// Box-drawing characters take three bytes in UTF-8, hence the step of 3. Mixed runs such as "===
// ---" count as one rule, and so does an empty string, which parse_text has already passed over.
bool is_rule_line(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    if (s[i] == ' ' || s[i] == '-' || s[i] == '=') {
      ++i;
    } else if (s.substr(i, 3) == "\u2500" || s.substr(i, 3) == "\u2550") {
      i += 3;
    } else {
      return false;
    }
  }
  return true;
}

// A bullet counts only with a space after it, so "-x" is not bulleted. candidate_of must ask this
// before strip_bullets, which removes the evidence.
bool starts_bulleted(std::string_view s) {
  if (s.size() <= 1) return false;
  for (std::string_view b : {"* ", "- ", "> "}) {
    if (s.starts_with(b)) return true;
  }
  for (std::string_view b : kBullets) {
    if (s.size() > b.size() && s.starts_with(b) && s[b.size()] == ' ') return true;
  }
  return false;
}

// Looser than starts_bulleted: repeated bullets go, with or without spaces, so "* - gpt-5" becomes
// "gpt-5". Each pass removes at least one byte, which ends the loop.
std::string_view strip_bullets(std::string_view s) {
  for (bool more = true; more && !s.empty();) {
    more = false;
    if (s[0] == ' ' || s[0] == '*' || s[0] == '-' || s[0] == '>') {
      s.remove_prefix(1);
      more = true;
      continue;
    }
    for (std::string_view b : kBullets) {
      if (s.starts_with(b)) {
        s.remove_prefix(b.size());
        more = true;
        break;
      }
    }
  }
  return trim(s);
}

// The first white-space character: its offset and byte length.
std::pair<std::size_t, std::size_t> first_space(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    char32_t c = 0;
    std::size_t n = base::utf8_decode_at(s, i, c);
    // A length of zero still advances one byte, otherwise the scan would never end.
    if (n == 0) n = 1;
    if (base::is_unicode_space(c)) return {i, n};
    i += n;
  }
  return {std::string_view::npos, 0};
}

struct Candidate {
  std::string id;
  std::string description;
};

// Tries three shapes in order: a spaced dash, a column gap, then a bulleted word. The first
// separator found decides; if the text before it is no id, the line is dropped without trying the
// later shapes.
std::optional<Candidate> candidate_of(std::string_view piece) {
  const bool bulleted = starts_bulleted(piece);
  std::string_view rest = strip_bullets(piece);
  if (rest.empty()) return std::nullopt;
  for (std::string_view dash : {" - ", " \u2013 ", " \u2014 "}) {
    auto at = rest.find(dash);
    if (at == std::string_view::npos) continue;
    std::string_view id = trim(rest.substr(0, at));
    if (!looks_like_model_id(id)) return std::nullopt;
    return Candidate{std::string(id), std::string(trim(rest.substr(at + dash.size())))};
  }
  for (std::string_view gap : {"\t", "  "}) {
    auto at = rest.find(gap);
    if (at == std::string_view::npos) continue;
    std::string_view id = trim(rest.substr(0, at));
    // Keeps table headings out: in "ID          NAME" the first column has no "-", "." or "/". The
    // plain word "auto" is let through by name.
    if (id != "auto" && id.find_first_of("-./") == std::string_view::npos) return std::nullopt;
    if (!looks_like_model_id(id)) return std::nullopt;
    return Candidate{std::string(id), std::string(trim(rest.substr(at + gap.size())))};
  }
  if (!bulleted) return std::nullopt;
  auto [at, len] = first_space(rest);
  std::string_view id = rest, tail;
  if (at != std::string_view::npos) {
    id = trim(rest.substr(0, at));
    tail = trim(rest.substr(at + len));
    // After a bulleted id only a bracketed note may follow, so "- fast [current]" is kept and "-
    // many plain words" is dropped as prose.
    if (!tail.empty() && tail.front() != '[' && tail.front() != '(') return std::nullopt;
  }
  if (!looks_like_model_id(id)) return std::nullopt;
  return Candidate{std::string(id), std::string(tail)};
}

std::vector<ModelInfo> parse_text(std::string_view t) {
  std::vector<ModelInfo> out;
  std::size_t start = 0;
  while (start < t.size() && out.size() < kMaxTextModels) {
    auto nl = t.find('\n', start);
    std::string_view line = t.substr(start, nl == std::string_view::npos ? t.size() - start : nl - start);
    // Moved on before any of the checks below, so each continue goes to the next line.
    start = nl == std::string_view::npos ? t.size() : nl + 1;
    if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    // A line redrawn with carriage returns: its first non-blank piece.
    std::string_view piece;
    for (std::size_t p = 0; p <= line.size();) {
      auto cr = line.find('\r', p);
      std::string_view part = trim(line.substr(p, cr == std::string_view::npos ? line.size() - p : cr - p));
      if (!part.empty()) {
        piece = part;
        break;
      }
      if (cr == std::string_view::npos) break;
      p = cr + 1;
    }
    if (piece.empty()) continue;
    const std::string lower = base::ascii_lower(piece);
    bool skip = false;
    for (std::string_view prefix : {"available models", "loading", "tip:", "use ", "run ", "no models",
                                    "error", "usage:"}) {
      if (lower.starts_with(prefix)) skip = true;
    }
    if (skip || is_rule_line(piece)) continue;
    auto c = candidate_of(piece);
    if (!c) continue;
    // The first line with an id wins. This runs before the marker is read, so "(default)" on a
    // repeated line has no effect.
    if (std::any_of(out.begin(), out.end(), [&](const ModelInfo& m) { return m.id == c->id; })) continue;
    auto [label, is_default] = split_default_marker(c->description);
    ModelInfo m;
    m.id = c->id;
    // The description ends up in the name, and the description field stays unset. "- def
    // [default]" leaves an empty label, so the name falls back to "def".
    m.name = label.empty() ? c->id : label;
    m.is_default = is_default;
    out.push_back(std::move(m));
  }
  return out;
}

}  // namespace

std::string strip_terminal_escapes(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const char c = s[i];
    if (c == '\0') {
      ++i;
      continue;
    }
    if (c != '\x1b') {
      out += c;
      ++i;
      continue;
    }
    if (i + 1 >= s.size()) break;
    const char kind = s[i + 1];
    if (kind == ']') {
      std::size_t j = i + 2;
      while (j < s.size() && s[j] != '\x07' && !(s[j] == '\x1b' && j + 1 < s.size() && s[j + 1] == '\\')) ++j;
      // BEL is one byte and ESC with a backslash is two, hence the two offsets. An unterminated
      // sequence swallows the rest of the text.
      i = j >= s.size() ? s.size() : (s[j] == '\x07' ? j + 1 : j + 2);
    } else if (kind == '[') {
      std::size_t j = i + 2;
      while (j < s.size() && !(s[j] >= 0x40 && s[j] <= 0x7E)) ++j;
      i = j >= s.size() ? s.size() : j + 1;
    } else {
      // The character after ESC is decoded so that a multi-byte one is dropped whole and leaves no
      // stray bytes.
      char32_t cp = 0;
      std::size_t n = base::utf8_decode_at(s, i + 1, cp);
      i += 1 + (n == 0 ? 1 : n);
    }
  }
  return out;
}

std::optional<ModelInfo> model_info_strip_ansi(ModelInfo m) {
  m.id = std::string(trim(strip_terminal_escapes(m.id)));
  m.name = std::string(trim(strip_terminal_escapes(m.name)));
  m.description = std::string(trim(strip_terminal_escapes(m.description)));
  if (m.id.empty() || has_space(m.id)) return std::nullopt;
  if (m.name.empty()) m.name = m.id;
  return m;
}

std::pair<std::string, bool> split_default_marker(std::string_view description) {
  std::string s(trim(description));
  const std::string lower = base::ascii_lower(s);
  bool is_default = false;
  // Looked for anywhere in the text, while removal below works only at the end. "Fast (new,
  // default)" sets the flag but keeps its label.
  for (std::string_view marker :
       {"(default)", ", default)", "(current, default)", "(default, current)", "[default]"}) {
    if (lower.find(marker) != std::string::npos) is_default = true;
  }
  for (std::string_view marker : {"(current, default)", "(default, current)", "(default)", "(current)",
                                  "[default]", "[current]"}) {
    if (s.size() >= marker.size() && base::ascii_lower(std::string_view(s).substr(s.size() - marker.size())) == marker) {
      s.erase(s.size() - marker.size());
      // Trimming lets the next marker reach the end: "Fast (current) (default)" loses both in
      // turn.
      s.erase(trim_end(s).size());
    }
  }
  return {s, is_default};
}

bool looks_like_model_id(std::string_view t) {
  if (t.empty() || t.size() > 128) return false;
  bool alnum = false;
  for (char c : t) {
    const bool an = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!an && c != '-' && c != '.' && c != '/' && c != ':' && c != '_') return false;
    alnum = alnum || an;
  }
  return alnum;
}

std::vector<ModelInfo> parse_model_list(std::string_view text) {
  const std::string t = strip_terminal_escapes(text);
  std::string_view trimmed = trim(t);
  if (trimmed.starts_with('{') || trimmed.starts_with('[')) {
    auto value = base::codec::parse(trimmed, base::codec::Keys::keep_repeated);
    if (value.ok()) {
      const base::codec::Value* items = nullptr;
      if (value->is_array()) {
        items = &*value;
      } else if (const auto* models = value->find("models"); models && models->is_array()) {
        items = models;
      }
      std::vector<ModelInfo> out;
      if (items) {
        for (const auto& item : items->as_array()) {
          ModelInfo m;
          if (item.is_string()) {
            m.id = m.name = item.as_string();
          } else {
            auto read = base::codec::from_buffered<ModelInfo>(item);
            // An unreadable item is skipped without giving up the rest of the list.
            if (!read.ok()) continue;
            m = std::move(read).value();
          }
          if (auto clean = model_info_strip_ansi(std::move(m))) out.push_back(std::move(*clean));
        }
      }
      if (!out.empty()) return out;
    }
  }
  return parse_text(t);
}

}  // namespace mirvane::core
