// Fenced code blocks of rendered text: a frame with a header (language
// label and copy button) over the code in a nested text view. The copy
// button puts the code on the clipboard and shows a check mark and
// "Copied" for 1.5 s after the last copy.
#pragma once

#include "desktop/kit/code_block_state.h"
#include "desktop/kit/rounded_frame.h"
#include "desktop/kit/svg_image.h"
#include "desktop/kit/widget_picture.h"
#include "desktop/theme/theme_build.h"

#include <QFrame>
#include <QTextBrowser>
#include <QToolButton>

#include <any>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace mirvane::desktop {

// What a code-block record carries for the renderer.
struct CodeBlockPayload {
  std::string language;  // "text" when the block names none
  std::string code;
};

// One block handed to the renderer by the Markdown view.
struct CodeBlockRecord {
  std::optional<uint64_t> index;
  std::string display_text;
  // The code as a fenced Markdown block (markdown_code_fence); the body
  // shows what it renders to: the code in the fixed-width font,
  // highlighted in the payload's language.
  std::string body_source;
  // A CodeBlockPayload for code blocks; anything else renders as text.
  std::any payload;
};

// The record of a fenced code block of `language` (none or blank: "text").
CodeBlockRecord code_block_record(std::optional<uint64_t> index,
                                  std::optional<std::string_view> language, std::string_view code);

inline constexpr std::chrono::milliseconds kCopiedFor{1500};

class CodeBlockWidget : public QFrame {
  Q_OBJECT

 public:
  CodeBlockWidget(SvgRenderCache& renders, const BuiltTheme& theme, uint64_t key,
                  const CodeBlockPayload& payload,
                  std::shared_ptr<CodeBlockCopy> state, QWidget* parent = nullptr);
  ~CodeBlockWidget() override;
  uint64_t key() const { return key_; }
  QToolButton* copy_button() const { return button_; }
  // The nested view of the code.
  QTextBrowser* body() const { return body_; }
  // The widget whose background fills everything under the block
  // (kit/widget_picture.h's ground): with one, the frame is painted from a
  // kept picture on it while nothing it draws changes; without one (at
  // first, or null) it is painted directly. Not owned.
  void set_picture_ground(QWidget* ground);
  // Whether the frame's next paint comes from its picture (for tests).
  bool frame_picture_valid() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void copy_clicked();
  void show_state();
  void paint_frame();

  SvgRenderCache& renders_;
  BuiltTheme theme_;
  uint64_t key_;
  std::string code_;
  std::shared_ptr<CodeBlockCopy> state_;
  uint64_t subscription_ = 0;
  QToolButton* button_ = nullptr;
  QWidget* tooltip_ = nullptr;
  QWidget* header_ = nullptr;
  RoundedFrame frame_;
  QColor header_line_;
  QTextBrowser* body_ = nullptr;
  WidgetPicture* frame_picture_ = nullptr;
};

// The element of one block: a CodeBlockWidget for a code-block payload
// (its state from `states` under the block key), otherwise a plain label
// of the display text.
QWidget* code_block_renderer(SvgRenderCache& renders, const BuiltTheme& theme, uint64_t view_key,
                             const CodeBlockRecord& block, CodeBlockStates& states,
                             QWidget* parent = nullptr);

}  // namespace mirvane::desktop
