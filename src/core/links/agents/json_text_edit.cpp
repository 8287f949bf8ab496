#include "core/links/agents/json_text_edit.h"

#include "base/codec/parse.h"
#include "base/codec/writer.h"

#include <algorithm>

namespace mirvane::core {

namespace codec = base::codec;

namespace {

bool blank(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

// The offset of the opening quote of a member's key.
std::size_t key_start(std::string_view text, const codec::Member& m) {
  std::size_t i = m.key_end >= 2 ? m.key_end - 2 : 0;
  for (;; --i) {
    if (text[i] == '"') {
      std::size_t slashes = 0;
      while (i > slashes && text[i - 1 - slashes] == '\\') ++slashes;
      if (slashes % 2 == 0) return i;
    }
    if (i == 0) return 0;
  }
}

// The white space that starts the line holding `pos`, when a line break
// comes before `pos` after `floor`.
std::optional<std::string> line_indent(std::string_view text, std::size_t pos, std::size_t floor) {
  auto nl = text.rfind('\n', pos == 0 ? 0 : pos - 1);
  if (nl == std::string_view::npos || nl < floor || pos == 0) return std::nullopt;
  std::size_t end = nl + 1;
  while (end < pos && (text[end] == ' ' || text[end] == '\t')) ++end;
  return std::string(text.substr(nl + 1, end - nl - 1));
}

std::string quoted(std::string_view key) {
  std::string out;
  codec::append_json_string(out, key);
  return out;
}

const codec::Member* find_member(const codec::Value& obj, std::string_view key) {
  const codec::Member* found = nullptr;
  for (const auto& m : obj.as_object()) {
    if (m.key == key) found = &m;
  }
  return found;
}

}  // namespace

bool has_repeated_keys(const codec::Value& object) {
  if (!object.is_object()) return false;
  const auto& members = object.as_object();
  for (std::size_t i = 0; i < members.size(); ++i) {
    for (std::size_t j = i + 1; j < members.size(); ++j) {
      if (members[i].key == members[j].key) return true;
    }
  }
  return false;
}

std::string render_json_indented(const codec::Value& value, std::string_view base_indent,
                                 std::string_view unit) {
  codec::TextWriter w(codec::Style::indented);
  w.value(value);
  const std::string raw = w.take();
  std::string out;
  std::size_t start = 0;
  bool first = true;
  while (start <= raw.size()) {
    auto nl = raw.find('\n', start);
    std::string_view line(raw.data() + start, (nl == std::string::npos ? raw.size() : nl) - start);
    if (!first) {
      out += '\n';
      out += base_indent;
      std::size_t spaces = 0;
      while (spaces < line.size() && line[spaces] == ' ') ++spaces;
      for (std::size_t k = 0; k < spaces / 2; ++k) out += unit;
      line.remove_prefix(spaces / 2 * 2);
    }
    out += line;
    first = false;
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return out;
}

base::Result<JsonTextDoc> JsonTextDoc::parse(std::string text) {
  if (blank(text)) text = "{}";
  auto root = codec::parse(text, codec::Keys::keep_repeated);
  if (!root.ok()) return std::move(root).error();
  return JsonTextDoc(std::move(text), std::move(root).value());
}

void JsonTextDoc::reparse() {
  auto root = codec::parse(text_, codec::Keys::keep_repeated);
  // Every edit splices well-formed JSON into well-formed JSON.
  if (root.ok()) root_ = std::move(root).value();
}

void JsonTextDoc::set_member(std::string_view parent_key, std::string_view key,
                             const codec::Value& value) {
  if (!root_.is_object()) return;
  const std::string nl = text_.find("\r\n") != std::string::npos ? "\r\n" : "\n";
  // The indentation unit: the root's first member's indentation, else two
  // spaces.
  std::string unit = "  ";
  if (!root_.as_object().empty()) {
    const auto& first = root_.as_object().front();
    if (auto ind = line_indent(text_, key_start(text_, first), root_.begin()); ind && !ind->empty())
      unit = *ind;
  }
  auto render = [&](const codec::Value& v, const std::string& indent) {
    std::string r = render_json_indented(v, indent, unit);
    if (nl != "\n") {
      std::string fixed;
      for (char c : r) {
        if (c == '\n') fixed += "\r\n";
        else fixed += c;
      }
      r = std::move(fixed);
    }
    return r;
  };

  const codec::Value* obj = &root_;
  if (!parent_key.empty()) {
    const codec::Member* parent = find_member(root_, parent_key);
    if (!parent) {
      codec::Value fresh = codec::Value::object();
      fresh.set(std::string(key), value);
      set_member("", parent_key, fresh);
      return;
    }
    obj = &parent->value;
    if (!obj->is_object()) return;
  }
  if (const codec::Member* m = find_member(*obj, key)) {
    std::string indent =
        line_indent(text_, key_start(text_, *m), obj->begin()).value_or(std::string());
    bool multiline = line_indent(text_, key_start(text_, *m), obj->begin()).has_value();
    std::string r = multiline ? render(value, indent) : [&] {
      codec::TextWriter w;
      w.value(value);
      return w.take();
    }();
    text_.replace(m->value.begin(), m->value.end() - m->value.begin(), r);
    reparse();
    return;
  }
  const auto& members = obj->as_object();
  if (!members.empty()) {
    const auto& last = members.back();
    auto indent = line_indent(text_, key_start(text_, last), obj->begin());
    std::string ins;
    if (indent) {
      ins = "," + nl + *indent + quoted(key) + ": " + render(value, *indent);
    } else {
      codec::TextWriter w;
      w.value(value);
      // Keep the separator style of a one-line object.
      std::string_view between(text_.data() + last.key_end, last.value.begin() - last.key_end);
      ins = ", " + quoted(key) + std::string(between) + w.take();
    }
    text_.insert(last.value.end(), ins);
  } else {
    std::string parent_indent = line_indent(text_, obj->begin(), 0).value_or(std::string());
    std::string child = parent_indent + unit;
    std::string block = "{" + nl + child + quoted(key) + ": " + render(value, child) + nl +
                        parent_indent + "}";
    text_.replace(obj->begin(), obj->end() - obj->begin(), block);
  }
  reparse();
}

void JsonTextDoc::remove_member(std::string_view parent_key, std::string_view key) {
  if (!root_.is_object()) return;
  const codec::Value* obj = &root_;
  if (!parent_key.empty()) {
    const codec::Member* parent = find_member(root_, parent_key);
    if (!parent || !parent->value.is_object()) return;
    obj = &parent->value;
  }
  const auto& members = obj->as_object();
  std::size_t i = members.size();
  for (std::size_t k = 0; k < members.size(); ++k) {
    if (members[k].key == key) i = k;
  }
  if (i == members.size()) return;
  if (members.size() == 1) {
    text_.replace(obj->begin() + 1, obj->end() - obj->begin() - 2, "");
  } else if (i > 0) {
    std::size_t from = members[i - 1].value.end();
    text_.erase(from, members[i].value.end() - from);
  } else {
    std::size_t from = key_start(text_, members[0]);
    text_.erase(from, key_start(text_, members[1]) - from);
  }
  reparse();
}

}  // namespace mirvane::core
