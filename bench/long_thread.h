// The 10,000-item thread of the conversation benchmarks: replies with code
// and tables, thinking, tool calls with long outputs and, every tenth turn,
// a generated picture (a PNG in the benchmark's temporary folder).
#pragma once

#include "core/model/threads/thread.h"

#include <QImage>

#include <filesystem>
#include <string>

namespace bench_thread {

using namespace mirvane;

// Builds one in-memory thread on the first call of big_thread and hands later callers the same
// object by const reference, so views being compared read identical items. Its loop adds whole
// turns with text from reply_text and long_output, where the turn number k keeps texts and ids
// distinct. The picture items share one file under work_dir, saved before the first turn is added.
inline constexpr int kItems = 10000;

// A folder left by an earlier run is reused, as create_directories accepts an existing one; it
// throws when the folder cannot be made.
inline std::filesystem::path work_dir() {
  static const std::filesystem::path dir = [] {
    std::filesystem::path d = std::filesystem::temp_directory_path() / "mirvane-bench-conversation";
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

inline std::string reply_text(int k) {
  std::string s = "Here is step **" + std::to_string(k) + "** of the change.\n\n";
  s += "| File | Lines |\n|---|---|\n| src/a.cpp | 12 |\n| src/b.cpp | 40 |\n\n";
  s += "```cpp\nint main() {\n  return " + std::to_string(k) + ";\n}\n```\n\n";
  s += "- first point\n- second point with `code`\n";
  return s;
}

inline std::string long_output(int k) {
  std::string out;
  for (int i = 0; i < 200; ++i) out += "line " + std::to_string(i) + " of output " + std::to_string(k) + "\n";
  return out;
}

inline const core::Thread& big_thread() {
  static const core::Thread thread = [] {
    QImage picture(640, 480, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    const std::filesystem::path image = work_dir() / "picture.png";
    picture.save(QString::fromStdString(image.string()));
    core::Thread t;
    t.id = 1;
    int k = 0;
    // Tested between turns only, so the thread may end past kItems: ten turns add 51 items, 1,960
    // turns make 9,996, and turn k = 1960, which has a picture, brings the total to 10,002.
    while (static_cast<int>(t.items.size()) < kItems) {
      core::UserMessage m;
      m.text = "Please do step " + std::to_string(k);
      t.items.emplace_back(std::move(m));
      t.items.emplace_back(core::ThinkingItem{"**Planning step " + std::to_string(k) + "**\nDetails."});
      core::ToolItem tool;
      tool.id = "t" + std::to_string(k);
      tool.title = "cargo test";
      tool.status = core::ToolStatus::Done;
      tool.output = long_output(k);
      t.items.emplace_back(tool);
      // True for k = 0 too, so the first turn already holds a picture.
      if (k % 10 == 0) {
        core::ToolItem gen;
        gen.id = "g" + std::to_string(k);
        gen.title = "Generate image";
        gen.status = core::ToolStatus::Done;
        gen.images = {image};
        t.items.emplace_back(gen);
      }
      t.items.emplace_back(core::AssistantItem{reply_text(k)});
      core::TurnEnd end;
      end.ms = 4200;
      t.items.emplace_back(end);
      ++k;
    }
    return t;
  }();
  return thread;
}

}  // namespace bench_thread
