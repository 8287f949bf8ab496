// The characters a joined emoji sequence adds to its first cell, which
// libvterm would give cells of their own: the output carries two marker
// characters in their place (zero width ones libvterm keeps in the cell),
// and reading a cell puts the characters back. Not thread-safe: part of
// one TerminalScreen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane::core {

class JoinedTails {
 public:
  // At most this many different sequences get markers; later ones take
  // cells as libvterm gives them.
  static constexpr size_t kMaxTails = 240 * 240;

  // `bytes` (UTF-8 output) with every zero width joiner that a wide
  // character follows, and the characters that join the cell after it,
  // replaced by two markers. A joiner at the very end (or a character
  // cut there) is left out and put in `held`, to go before the next output.
  std::string rewrite(std::string_view bytes, std::string& held);
  // The characters of a cell (up to `n`, ending at a 0), markers replaced
  // by what they stand for.
  std::u32string text_of(const uint32_t* chars, int n) const;
  // UTF-8 text that went through rewrite (a title), markers replaced.
  std::string restore(std::string_view text) const;

 private:
  std::vector<std::u32string> tails_;
  std::map<std::u32string, uint32_t, std::less<>> ids_;
};

}  // namespace mirvane::core
