// An agent reply's stored text turned into what the reader sees: the
// control markup the agent wrote for the system (memory blocks, the
// new-topic marker, plan tags, mode-update lines, bubble markers) taken
// out, Chinese and Japanese style bold labels repaired for the Markdown
// renderer, and the one-paragraph preview. Pure functions on UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace mirvane::desktop {

// Either a view of the input (nothing changed) or a text of its own. A
// result that views its input lives only as long as the input.
class ShapedText {
 public:
  explicit ShapedText(std::string_view input) : view_(input) {}
  explicit ShapedText(std::string owned) : owned_(std::move(owned)), is_owned_(true) {}
  ShapedText(const ShapedText& other) { *this = other; }
  ShapedText& operator=(const ShapedText& other) {
    if (this != &other) {
      owned_ = other.owned_;
      is_owned_ = other.is_owned_;
      view_ = other.view_;
    }
    return *this;
  }
  std::string_view str() const { return is_owned_ ? std::string_view(owned_) : view_; }
  bool changed() const { return is_owned_; }

 private:
  std::string owned_;
  std::string_view view_;
  bool is_owned_ = false;
};

// Memory blocks, new-topic markers, plan tags and mode-update lines
// removed; the input itself when it holds none of them.
ShapedText strip_reply_control_tags(std::string_view text);

// The control tags removed and bubble markers turned into paragraph
// breaks: the reply as the transcript shows it.
ShapedText reply_bubbles(std::string_view text);

// A space after each closing "**" of a bold label that ends in a colon and
// runs straight into a Han character or a digit ("**注意：**请"), so that
// the renderer closes the bold. Code and HTML are never touched.
ShapedText fix_cjk_bold_labels(std::string_view text);

// The first non-empty paragraph (split at "\n\n"), trimmed, cut to 400
// characters and "…"; none without one.
std::optional<std::string> reply_preview(std::string_view text);

}  // namespace mirvane::desktop
