// A streaming pass over a terminal's output that takes out the operating
// system commands the emulator core handles itself (clipboard and colour
// requests) and bounds every OSC and DCS string to 1 MiB. Everything else
// passes through unchanged, in any chunking: an escape split between two
// chunks waits in the filter for its end.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mirvane::core {

class OscFilter {
 public:
  static constexpr size_t kMaxString = 1u << 20;

  // An OSC string taken out: its text between "ESC ]" and the terminator,
  // and the terminator as sent (BEL or ESC \), for a reply in kind.
  struct Command {
    std::string text;
    std::string terminator;
  };

  // True for the commands the filter keeps (by their number before ';').
  static bool taken(std::string_view text);

  // Appends to `out` what goes on to the core, and calls `on_command` for
  // each command taken out.
  template <typename F>
  void feed(std::string_view bytes, std::string& out, F&& on_command) {
    size_t i = 0;
    while (i < bytes.size()) {
      if (state_ == State::Text) {
        // Text up to the next escape goes on whole.
        const size_t esc = bytes.find('\x1b', i);
        const size_t end = esc == std::string_view::npos ? bytes.size() : esc;
        out.append(bytes.data() + i, end - i);
        i = end;
        if (i == bytes.size()) break;
      }
      if (step(bytes[i++], out)) {
        on_command(Command{std::move(osc_), std::string(terminator_)});
        osc_.clear();
      }
    }
  }

 private:
  // One byte; true when a taken command has just ended (in osc_).
  bool step(char ch, std::string& out);

  enum class State { Text, Esc, Osc, OscEsc, Dcs, DcsEsc };
  State state_ = State::Text;
  std::string osc_;
  size_t length_ = 0;  // of the current string, cut ones included
  std::string_view terminator_;
};

}  // namespace mirvane::core
