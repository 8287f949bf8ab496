// The editor window with an 8 MiB C++ file against a bare QPlainTextEdit
// given the same text: the time from asking for the file to its first
// highlighted paint (the bare editor: its first paint), 200 keystrokes in the middle of the file (each painted), and the
// resident memory each adds. On a private X display (Xvfb) when one can be
// started, else Qt's offscreen platform; one run, one process.
#include "resident_memory.h"
#include "desktop/editor/code_editor.h"
#include "desktop/editor/editor_window.h"
#include "desktop/editor/syntax_highlighter.h"
#include "xvfb.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QtTest/QTest>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>
#include <unistd.h>

namespace {

using namespace mirvane;
using Clock = std::chrono::steady_clock;

constexpr int kKeystrokes = 200;

double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// Just under 8 MiB of C++.
std::string cpp_text() {
  const std::string unit =
      "// A small function, repeated.\n"
      "static int add_numbers(int a, int b) {\n"
      "  const char* text = \"sum\";  /* a comment */\n"
      "  return a + b + static_cast<int>(sizeof(text));\n"
      "}\n\n";
  // A unit is added only if the result still fits in kMaxOpenBytes, so the text ends on a whole
  // function and is less than one unit short of the limit.
  std::string out;
  while (out.size() + unit.size() <= desktop::kMaxOpenBytes) out += unit;
  return out;
}

// One run's figures, filled in by type_in_middle for both editors so that main can divide one by
// the other.
struct Result {
  double first_paint_ms = 0;
  double typing_ms = 0;
  // Growth over the caller's baseline. It is signed because resident memory can also shrink during
  // a run.
  long rss_kib = 0;
};

// The caller takes both `start` and `rss_before`, so whatever it does after taking them, such as
// loading the file, counts towards the first paint and the memory.
Result type_in_middle(QPlainTextEdit* editor, Clock::time_point start, long rss_before) {
  Result r;
  // repaint() paints before it returns, whereas update() would only queue a paint and the clock
  // would stop too early.
  editor->viewport()->repaint();
  r.first_paint_ms = ms_since(start);
  // Each line of plain text is one block, so a document of 600 lines puts the cursor in block 300.
  // Centring it keeps the edited line in view, and each repaint then has to draw the change.
  QTextCursor c(editor->document()->findBlockByNumber(editor->document()->blockCount() / 2));
  editor->setTextCursor(c);
  editor->centerCursor();
  editor->setFocus();
  const auto typing = Clock::now();
  for (int i = 0; i < kKeystrokes; ++i) {
    // The key events go straight to the widget. Painting after each one keeps several keystrokes
    // from merging into a single paint.
    QTest::keyClick(editor, Qt::Key_A);
    editor->viewport()->repaint();
  }
  r.typing_ms = ms_since(typing);
  // Read while the editor and its document are still alive, so their memory is included.
  r.rss_kib = resident_kib() - rss_before;
  return r;
}

Result run_editor(const std::filesystem::path& file) {
  const long before = resident_kib();
  // Each background job gets its own detached thread, and results come back through the UI post
  // function. That is why the waits below keep processing events instead of blocking.
  desktop::EditorWindowSetup setup{
      desktop::EditorIo{[](std::function<void()> job) { std::thread(std::move(job)).detach(); }, desktop::qt_ui_post(), {}},
      nullptr, nullptr, {}};
  auto window = std::make_unique<desktop::EditorWindow>(std::move(setup),
                                                        desktop::FolderLocation{std::nullopt, file.parent_path()});
  // The unique_ptr owns the window. With this attribute on, closing the window would make Qt
  // delete it a second time.
  window->setAttribute(Qt::WA_DeleteOnClose, false);
  window->show();
  QApplication::processEvents();
  // The window is already built and shown here, so its creation is left out of the time but not
  // out of the memory, whose baseline was taken first.
  const auto start = Clock::now();
  window->open_file(std::nullopt, file);
  while (!window->current_editor()) QApplication::processEvents();
  // Waiting for the parse makes the timed paint a highlighted one. An editor without a highlighter
  // skips the wait.
  auto* highlighter = window->current_editor()->findChild<desktop::SyntaxHighlighter*>();
  while (highlighter && !highlighter->parsed()) QApplication::processEvents();
  QApplication::processEvents();
  Result r = type_in_middle(window->current_editor(), start, before);
  window->session().files().clear();
  return r;
}

Result run_bare(const std::filesystem::path& file) {
  const long before = resident_kib();
  QPlainTextEdit editor;
  editor.setLineWrapMode(QPlainTextEdit::NoWrap);
  editor.resize(1280, 820);
  editor.show();
  QApplication::processEvents();
  // Reading and decoding the file fall inside the timed span, as they do when the editor window
  // opens it.
  const auto start = Clock::now();
  std::ifstream in(file, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  editor.setPlainText(QString::fromStdString(text));
  QApplication::processEvents();
  return type_in_middle(&editor, start, before);
}

}  // namespace

int main(int argc, char** argv) {
  // Declared before the QApplication and therefore destroyed after it, so the display outlives its
  // client.
  std::optional<testing::Xvfb> x;
  if (std::system("command -v Xvfb >/dev/null 2>&1") == 0) {
    x.emplace();
    if (x->ok()) ::setenv("DISPLAY", x->display().c_str(), 1);
  }
  // Qt picks its platform plugin when the QApplication is constructed, so the environment has to
  // be settled before that.
  if (!x || !x->ok()) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  char dir_template[] = "/tmp/bench-editor-XXXXXX";
  const std::filesystem::path dir = ::mkdtemp(dir_template);
  const std::filesystem::path file = dir / "big.cpp";
  // The temporary stream closes at the end of this statement, so the file is complete before
  // either run reads it.
  std::ofstream(file, std::ios::binary) << cpp_text();

  const Result bare = run_bare(file);
  const Result ours = run_editor(file);
  std::filesystem::remove_all(dir);
  std::printf("platform: %s\n", qPrintable(QGuiApplication::platformName()));
  std::printf("editor window: first paint %.1f ms, %d keystrokes %.1f ms, rss +%ld KiB\n", ours.first_paint_ms,
              kKeystrokes, ours.typing_ms, ours.rss_kib);
  std::printf("bare QPlainTextEdit: first paint %.1f ms, %d keystrokes %.1f ms, rss +%ld KiB\n",
              bare.first_paint_ms, kKeystrokes, bare.typing_ms, bare.rss_kib);
  if (bare.first_paint_ms > 0) std::printf("first paint ratio: %.2f\n", ours.first_paint_ms / bare.first_paint_ms);
  if (bare.typing_ms > 0) std::printf("typing ratio: %.2f\n", ours.typing_ms / bare.typing_ms);
  // The growth can be zero or negative, and a ratio over it would mean nothing. The cast keeps the
  // fraction: 300 over 200 KiB prints 1.50, not 1.
  if (bare.rss_kib > 0) std::printf("rss ratio: %.2f\n", static_cast<double>(ours.rss_kib) / bare.rss_kib);
  return 0;
}
