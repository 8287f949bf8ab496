/*
 * A state machine that takes a byte at a time and keeps its place in members, so a sequence can go
 * on in the next chunk. An OSC string is collected in osc_ to its end and only then taken or
 * passed on by its number, while a DCS string streams straight to `out`. When step returns true,
 * the taken text is still in osc_ and its ending in terminator_, for feed to collect before the
 * next byte.
 */
#include "core/model/terminal_model/osc_filter.h"

namespace mirvane::core {

bool OscFilter::taken(std::string_view text) {
  const size_t semi = text.find(';');
  // With no ';' the whole text is the number, so a bare "104" matches too.
  const std::string_view number = text.substr(0, semi);
  return number == "52" || number == "4" || number == "10" || number == "11" || number == "12" ||
         number == "104";
}

bool OscFilter::step(char ch, std::string& out) {
  switch (state_) {
    case State::Text:
      if (ch == '\x1b') state_ = State::Esc;
      else out += ch;
      return false;
    case State::Esc:
      if (ch == ']') {
        state_ = State::Osc;
        osc_.clear();
        length_ = 0;
      } else if (ch == 'P') {
        state_ = State::Dcs;
        length_ = 0;
        out += "\x1bP";
      } else if (ch == '\x1b') {
        out += '\x1b';  // the second one may start a sequence of its own
      } else {
        out += '\x1b';
        out += ch;
        state_ = State::Text;
      }
      return false;
    case State::Osc:
    case State::OscEsc: {
      const bool end_bel = ch == '\x07';
      const bool end_st = state_ == State::OscEsc && ch == '\\';
      if (end_bel || end_st) {
        state_ = State::Text;
        terminator_ = end_bel ? std::string_view("\x07") : std::string_view("\x1b\\");
        if (taken(osc_)) return true;
        out += "\x1b]";
        out += osc_;
        out += terminator_;
        osc_.clear();
        return false;
      }
      if (state_ == State::OscEsc) {
        // ESC without '\' ends the string (as ST would) and starts anew.
        state_ = State::Esc;
        const bool keep = taken(osc_);
        if (!keep) {
          out += "\x1b]";
          out += osc_;
          out += "\x1b\\";
        }
        osc_.clear();
        // `ch` is the byte after that ESC and must be read as such: a ']' here opens the next OSC
        // string.
        return step(ch, out);
      }
      if (ch == '\x1b') {
        state_ = State::OscEsc;
        return false;
      }
      // Bytes past the limit are still counted and swallowed, so the rest of a long string does
      // not come out as text.
      if (++length_ <= kMaxString) osc_ += ch;
      return false;
    }
    case State::Dcs:
    case State::DcsEsc:
      if (state_ == State::DcsEsc) {
        // An ESC followed by anything but '\' belongs to the string, so the held ESC is written
        // before `ch`. If `ch` is another ESC, it is held in turn.
        state_ = ch == '\\' ? State::Text : State::Dcs;
        if (ch == '\\') {
          // Written outside the limit, so a cut string still gets its end.
          out += "\x1b\\";
          return false;
        }
        if (++length_ <= kMaxString) out += '\x1b';
      }
      if (ch == '\x1b') {
        state_ = State::DcsEsc;
        return false;
      }
      if (state_ == State::Dcs && ++length_ <= kMaxString) out += ch;
      return false;
  }
  return false;
}

}  // namespace mirvane::core
