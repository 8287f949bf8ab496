// Edits one member of a JSON object inside another program's file, keeping
// every other byte of the text: the other keys, their order, the spacing,
// indentation and line ends stay exactly as the user left them.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"

#include <optional>
#include <string>
#include <string_view>

namespace mirvane::core {

// A JSON text and its parse (with byte spans), edited in place.
class JsonTextDoc {
 public:
  // Fails when the text is not JSON; an empty or blank text reads as {}.
  // Repeated keys are kept as they stand.
  static base::Result<JsonTextDoc> parse(std::string text);

  const base::codec::Value& root() const { return root_; }
  const std::string& text() const { return text_; }

  // Sets `key` of the object at `parent_key` of the root (the root itself
  // when `parent_key` is empty), creating the parent object at the end of
  // the root when it is missing. The parent must be an object (checked by
  // the caller). A present member keeps its place; a new one goes last.
  void set_member(std::string_view parent_key, std::string_view key,
                  const base::codec::Value& value);
  // Removes `key` from the object at `parent_key`; the others keep their
  // order. Nothing happens when either is missing.
  void remove_member(std::string_view parent_key, std::string_view key);

 private:
  JsonTextDoc(std::string text, base::codec::Value root)
      : text_(std::move(text)), root_(std::move(root)) {}
  void reparse();

  std::string text_;
  base::codec::Value root_;
};

// Whether an object holds a key twice (other members are not looked into).
bool has_repeated_keys(const base::codec::Value& object);

// `value` as indented JSON (two spaces per level) whose lines after the
// first start with `base_indent`, each level indented by `unit`.
std::string render_json_indented(const base::codec::Value& value, std::string_view base_indent,
                                 std::string_view unit);

}  // namespace mirvane::core
