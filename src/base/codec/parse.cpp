/*
 * Turns JSON text into a Value tree by recursive descent, stopping at the first error. parse()
 * checks the text size, runs a Parser over it, and then either converts the error offset into a
 * line and column or merges repeated keys if asked. Inside the Parser, parse_value() picks a
 * reader by the first byte, arrays and objects call back into it with a greater depth, and strings
 * lean on skip_plain() to pass over ordinary bytes in blocks. object_text_end() is a separate,
 * lighter scan that finds where an object ends without building or validating anything.
 */
#include "base/codec/parse.h"
#include "base/codec/nesting.h"
#include "base/utf8.h"

#include <fmt/format.h>

#include <charconv>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The target attribute and the CPU check used below are GCC and Clang extensions. This macro only
// compiles the AVX2 path in; kHasAvx2 decides at run time whether it is taken.
#define MIRVANE_CODEC_AVX2 1
#include <immintrin.h>
#endif

namespace mirvane::base::codec {

LineCol line_col(std::string_view text, uint32_t offset) {
  // An offset beyond the text is pulled back to its end, which keeps the newline search inside the
  // text.
  if (offset > text.size()) offset = static_cast<uint32_t>(text.size());
  uint32_t line = 1;
  size_t line_start = 0;
  const char* p = text.data();
  const char* end = p + offset;
  for (const char* q = p; q < end;) {
    const void* nl = std::memchr(q, '\n', static_cast<size_t>(end - q));
    if (!nl) break;
    ++line;
    q = static_cast<const char*>(nl) + 1;
    line_start = static_cast<size_t>(q - p);
  }
  return {line, static_cast<uint32_t>(offset - line_start)};
}

namespace {

constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr uint64_t kHighs = 0x8080808080808080ULL;

// Sets the high bit of a byte that is zero. The borrow from a zero byte can also mark a byte above
// it, so the result tells reliably whether there is a zero byte, but not where each one is.
inline uint64_t has_zero_byte(uint64_t x) { return (x - kOnes) & ~x & kHighs; }

// Non-zero when any of the 8 bytes is '"', '\\', a control character or
// not ASCII: the bytes a string scan must stop at.
inline uint64_t string_stop_mask(uint64_t w) {
  // XOR with the repeated character turns a matching byte into zero, which reduces the search to
  // has_zero_byte().
  uint64_t quote = has_zero_byte(w ^ (kOnes * '"'));
  uint64_t backslash = has_zero_byte(w ^ (kOnes * '\\'));
  // Subtracting 0x20 from a byte below it wraps and sets its high bit; `~w` drops bytes whose high
  // bit was set already, as those are left to `high`.
  uint64_t control = (w - kOnes * 0x20) & ~w & kHighs;
  uint64_t high = w & kHighs;
  return quote | backslash | control | high;
}

#if defined(MIRVANE_CODEC_AVX2)
// The long-string scan of skip_plain, 64 bytes a step with AVX2: returns
// where the first block holding a stop byte starts (or where fewer than 64
// bytes are left).
__attribute__((target("avx2"))) const char* skip_plain_blocks_avx2(const char* p,
                                                                    const char* end) {
  // Must run only on a machine with AVX2, as the target attribute lets the function be built for
  // any x86-64. The signed comparison against 0x20 also catches bytes from 0x80 up, which are
  // negative as signed values.
  const __m256i quote = _mm256_set1_epi8('"');
  const __m256i backslash = _mm256_set1_epi8('\\');
  const __m256i space = _mm256_set1_epi8(0x20);
  while (end - p >= 64) {
    __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    __m256i sa = _mm256_or_si256(
        _mm256_or_si256(_mm256_cmpeq_epi8(a, quote), _mm256_cmpeq_epi8(a, backslash)),
        _mm256_cmpgt_epi8(space, a));
    __m256i sb = _mm256_or_si256(
        _mm256_or_si256(_mm256_cmpeq_epi8(b, quote), _mm256_cmpeq_epi8(b, backslash)),
        _mm256_cmpgt_epi8(space, b));
    __m256i any = _mm256_or_si256(sa, sb);
    // Stops before the block without locating the byte; the caller's 16-byte loop scans the block
    // again and finds it.
    if (!_mm256_testz_si256(any, any)) break;
    p += 64;
  }
  return p;
}

// Decided once; false (the SSE2 scan) for a parse that would run before
// this file's initialisers.
const bool kHasAvx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2") != 0);
#endif

// The first byte in [p, end) that a string scan must stop at (see
// string_stop_mask), or `end`. Where the target has SSE2: 64 bytes a step
// as four blocks of 16, a signed compare below 0x20 catching both control
// characters and bytes past ASCII, and past the first 64 bytes the AVX2
// loop when the machine has it. Eight bytes a step elsewhere.
inline const char* skip_plain(const char* p, const char* end) {
#if defined(__SSE2__)
  // Returns the exact position of the first stop byte. The stages go from wide to narrow, and each
  // leaves to the next a tail shorter than its own step, or a block already known to hold a stop
  // byte.
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i space = _mm_set1_epi8(0x20);
  auto stops = [&](const char* at) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                        _mm_cmplt_epi8(v, space));
  };
  // Most keys and values are short: one block of 16 settles them.
  if (end - p >= 16) {
    // Bit k of the mask belongs to byte k, so the count of trailing zeros is the distance to the
    // first stop byte.
    if (int bits = _mm_movemask_epi8(stops(p)); bits != 0)
      return p + __builtin_ctz(static_cast<unsigned>(bits));
    p += 16;
  }
  for (bool first = true; end - p >= 64; first = false) {
#if defined(MIRVANE_CODEC_AVX2)
    // One 64-byte step is done with SSE2 first, so that strings ending there never enter the AVX2
    // function. After it returns, the loops below handle what is left.
    if (!first && kHasAvx2) {
      p = skip_plain_blocks_avx2(p, end);
      break;
    }
#endif
    // Four 16-bit masks are joined in address order, so a single trailing-zero count covers all 64
    // bytes.
    uint64_t bits = static_cast<uint32_t>(_mm_movemask_epi8(stops(p))) |
                    static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(stops(p + 16))))
                        << 16 |
                    static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(stops(p + 32))))
                        << 32 |
                    static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(stops(p + 48))))
                        << 48;
    if (bits != 0) return p + __builtin_ctzll(bits);
    p += 64;
  }
  while (end - p >= 16) {
    if (int bits = _mm_movemask_epi8(stops(p)); bits != 0)
      return p + __builtin_ctz(static_cast<unsigned>(bits));
    p += 16;
  }
#endif
  while (end - p >= 8) {
    uint64_t w;
    // memcpy reads the eight bytes without requiring p to be aligned.
    std::memcpy(&w, p, 8);
    // The mask is exact only as a zero or non-zero test, so the byte loop below finds the
    // position.
    if (string_stop_mask(w)) break;
    p += 8;
  }
  while (p < end) {
    auto c = static_cast<uint8_t>(*p);
    // The same stop set as the block scans; the stages must agree, or the result would depend on a
    // byte's place in the string.
    if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) return p;
    ++p;
  }
  return end;
}

// The room a new array or object is given before its first element: the
// members of most objects fit, so they are parsed in place without moves.
constexpr size_t kFirstElements = 4;
constexpr size_t kFirstMembers = 8;

// Reads one text once, with a single cursor `i_` shared by its methods. A reader that succeeds
// leaves the cursor just past what it consumed; one that fails has set `err` and `err_offset` and
// returns false, which callers pass straight up. After a failure the output may be half built and
// must be dropped, as parse() does.
class Parser {
 public:
  Parser(std::string_view text, int max_depth) : s_(text.data()), n_(text.size()), max_depth_(max_depth) {}

  bool run(Value& out) {
    skip_ws();
    if (!parse_value(out, 0)) return false;
    skip_ws();
    // Whitespace may follow the value, but a second value or stray bytes may not.
    if (i_ != n_) return fail_peek("trailing characters");
    return true;
  }

  std::string err;
  uint32_t err_offset = 0;

 private:
  bool fail_at(const char* msg, size_t offset) {
    err = msg;
    // Clamping matters for fail_peek() at the end of input, where i_ + 1 would be one past the
    // text. The narrowing cast fits because parse() refuses larger texts.
    err_offset = static_cast<uint32_t>(offset > n_ ? n_ : offset);
    return false;
  }
  // The error names the byte at the current index (or the end of input).
  bool fail_peek(const char* msg) { return fail_at(msg, i_ + 1); }

  void skip_ws() {
    while (i_ < n_) {
      char c = s_[i_];
      if (c == ' ' || c == '\n' || c == '\t' || c == '\r') ++i_;
      else break;
    }
  }

  // `depth` is the number of arrays and objects already open around this value, 0 for the
  // outermost.
  bool parse_value(Value& out, int depth) {
    if (i_ >= n_) return fail_at("EOF while parsing a value", n_);
    size_t begin = i_;
    char c = s_[i_];
    switch (c) {
      case '{':
        // The check comes before the recursive call, so the limit also bounds stack use. With a
        // limit of 1, `[1]` reads, while `[[1]]` fails at the second bracket, column 2.
        if (depth + 1 > max_depth_) return fail_peek("recursion limit exceeded");
        if (!parse_object(out, depth + 1)) return false;
        break;
      case '[':
        if (depth + 1 > max_depth_) return fail_peek("recursion limit exceeded");
        if (!parse_array(out, depth + 1)) return false;
        break;
      case '"': {
        // The text is decoded straight into the string held by `out`, with no temporary to move.
        if (!parse_string(out.make_string())) return false;
        break;
      }
      case 't':
        if (!parse_ident("true")) return false;
        out = Value(true);
        break;
      case 'f':
        if (!parse_ident("false")) return false;
        out = Value(false);
        break;
      case 'n':
        if (!parse_ident("null")) return false;
        out = Value();
        break;
      default:
        if (c == '-' || (c >= '0' && c <= '9')) {
          if (!parse_number(out)) return false;
          break;
        }
        return fail_peek("expected value");
    }
    // Set last, since the end is known only once the value is consumed. The span is half open and
    // leaves out surrounding whitespace, but includes a string's quotes.
    out.set_span(static_cast<uint32_t>(begin), static_cast<uint32_t>(i_));
    return true;
  }

  // Tells a word cut off by the end of input from a wrong one: `tru` is an EOF error, `trux` fails
  // at column 4. What follows the word is left to the caller, so `truex` fails there.
  bool parse_ident(const char* word) {
    size_t len = std::strlen(word);
    for (size_t k = 0; k < len; ++k) {
      if (i_ >= n_) return fail_at("EOF while parsing a value", n_);
      if (s_[i_] != word[k]) return fail_peek("expected ident");
      ++i_;
    }
    return true;
  }

  // Checks the JSON number grammar by hand while adding up the integer part, then picks the type:
  // unsigned for non-negative integers that fit 64 bits, signed for negative ones down to -2^63,
  // and double for the rest, including integers too large for either.
  bool parse_number(Value& out) {
    size_t start = i_;
    bool negative = false;
    if (s_[i_] == '-') {
      negative = true;
      ++i_;
    }
    if (i_ >= n_) return fail_at("EOF while parsing a value", n_);
    char c = s_[i_];
    if (c < '0' || c > '9') return fail_peek("invalid number");
    uint64_t mant = 0;
    bool overflow = false;
    if (c == '0') {
      ++i_;
      // A leading zero must stand alone, so `0` and `0.5` read but `01` fails at its second digit.
      if (i_ < n_ && s_[i_] >= '0' && s_[i_] <= '9') return fail_peek("invalid number");
    } else {
      // Nineteen digits always fit in 64 bits; only longer runs are checked.
      size_t fits = n_ - i_ < 19 ? n_ : i_ + 19;
      while (i_ < fits && s_[i_] >= '0' && s_[i_] <= '9') {
        mant = mant * 10 + static_cast<unsigned>(s_[i_] - '0');
        ++i_;
      }
      while (i_ < n_ && s_[i_] >= '0' && s_[i_] <= '9') {
        unsigned d = static_cast<unsigned>(s_[i_] - '0');
        // Tests before multiplying, so mant never wraps. After 1844674407370955161, a final 5
        // still fits and gives the largest 64-bit value, while a 6 lowers the bound to
        // 1844674407370955160 and sets overflow. The flag is never cleared, so mant no longer
        // counts from then on.
        if (mant > (std::numeric_limits<uint64_t>::max() - d) / 10) overflow = true;
        else mant = mant * 10 + d;
        ++i_;
      }
    }
    bool is_float = false;
    if (i_ < n_ && s_[i_] == '.') {
      is_float = true;
      ++i_;
      if (i_ >= n_) return fail_at("EOF while parsing a value", n_);
      // At least one digit must follow the decimal point; `1.` and `1.e5` are both refused.
      if (s_[i_] < '0' || s_[i_] > '9') return fail_peek("invalid number");
      while (i_ < n_ && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    }
    if (i_ < n_ && (s_[i_] == 'e' || s_[i_] == 'E')) {
      is_float = true;
      ++i_;
      if (i_ < n_ && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
      if (i_ >= n_) return fail_at("EOF while parsing a value", n_);
      if (s_[i_] < '0' || s_[i_] > '9') return fail_peek("invalid number");
      while (i_ < n_ && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    }
    if (!is_float && !overflow) {
      if (!negative) {
        out = Value(mant);
        return true;
      }
      if (mant == 0) {
        out = Value(-0.0);  // "-0" is not an integer of either kind
        return true;
      }
      // The magnitude may be one more than the largest int64_t, as the negative range reaches one
      // further. Negating in unsigned arithmetic avoids signed overflow: 2^63 maps to itself and
      // converts to the smallest int64_t.
      if (mant <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1) {
        out = Value(static_cast<int64_t>(0 - mant));
        return true;
      }
    }
    // Reached by numbers with a fraction or exponent and by integers out of range. The whole token
    // is converted again from its text, so no digits lost from mant matter.
    double d = 0;
    const char* first = s_ + start;
    const char* last = s_ + i_;
    auto res = std::from_chars(first, last, d);
    // from_chars gives the same error for too large and too small, and leaves d unchanged. `1e400`
    // is refused, whereas `1e-400` becomes zero with its sign kept.
    if (res.ec == std::errc::result_out_of_range) {
      if (!tiny(first, last)) return fail_at("number out of range", i_);
      d = negative ? -0.0 : 0.0;
    } else if (res.ec != std::errc() || res.ptr != last) {
      return fail_at("invalid number", i_);
    }
    out = Value(d);
    return true;
  }

  // True when a number that from_chars could not represent is too small
  // rather than too large: its decimal exponent is negative.
  static bool tiny(const char* first, const char* last) {
    // Estimates the decimal exponent from the digits before the point, or from the zeros right
    // after it when the integer part is zero, and adds the written exponent. `12e-400` gives 2 -
    // 400 = -398, so it is tiny; `1e400` gives 401, so it is not.
    const char* p = first;
    if (*p == '-') ++p;
    long digits_before_point = 0;
    bool leading = true;
    long leading_fraction_zeros = 0;
    while (p < last && *p >= '0' && *p <= '9') {
      if (!(leading && *p == '0')) {
        leading = false;
        ++digits_before_point;
      }
      ++p;
    }
    if (p < last && *p == '.') {
      ++p;
      while (p < last && *p >= '0' && *p <= '9') {
        if (leading && *p == '0') ++leading_fraction_zeros;
        else leading = false;
        ++p;
      }
    }
    long exp = 0;
    if (p < last && (*p == 'e' || *p == 'E')) {
      ++p;
      bool neg = false;
      // parse_number() has already required a digit in the exponent, so there is a character to
      // look at here.
      if (*p == '+' || *p == '-') neg = *p++ == '-';
      while (p < last) {
        // Later digits are ignored once the exponent reaches 100000000, which keeps it below 10^9
        // and so within a 32-bit long.
        if (exp < 100000000) exp = exp * 10 + (*p - '0');
        ++p;
      }
      if (neg) exp = -exp;
    }
    long magnitude = (digits_before_point > 0 ? digits_before_point : -leading_fraction_zeros) + exp;
    return magnitude < 0;
  }

  // Reads exactly four hex digits in either case, giving 0 to 0xFFFF. The cursor stays on a wrong
  // digit, so the error names that byte.
  bool parse_hex4(uint32_t& out) {
    out = 0;
    for (int k = 0; k < 4; ++k) {
      if (i_ >= n_) return fail_at("EOF while parsing a string", n_);
      char c = s_[i_];
      uint32_t v;
      if (c >= '0' && c <= '9') v = static_cast<uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') v = static_cast<uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') v = static_cast<uint32_t>(c - 'A' + 10);
      else return fail_peek("invalid escape");
      out = out * 16 + v;
      ++i_;
    }
    return true;
  }

  // Checks one UTF-8 sequence starting at i_ (a byte >= 0x80) and steps over it.
  bool step_utf8() {
    // The lead byte gives the length and the top bits of the code point. A continuation byte with
    // no lead, or a lead byte of 0xF8 and up, matches no pattern and is refused.
    auto c = static_cast<uint8_t>(s_[i_]);
    size_t len;
    uint32_t cp;
    if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; }
    else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; }
    else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; }
    else return fail_peek("invalid unicode code point");
    if (i_ + len > n_) return fail_at("EOF while parsing a string", n_);
    for (size_t k = 1; k < len; ++k) {
      auto cc = static_cast<uint8_t>(s_[i_ + k]);
      if ((cc & 0xC0) != 0x80) return fail_at("invalid unicode code point", i_ + k + 1);
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Refuses encodings longer than needed, surrogates and values past U+10FFFF. The bytes C0 AF,
    // for instance, would decode to 0x2F, which must be written as one byte.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
        cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
      return fail_at("invalid unicode code point", i_ + len);
    i_ += len;
    return true;
  }

  // i_ stands on the opening quote.
  bool parse_string(std::string& out) {
    // Bytes between escapes are copied as whole runs starting at run_start. A string without
    // escapes is one assign(); with them, each run is appended before the decoded character. For
    // `a\nb`, that is `a`, the newline, then `b`.
    ++i_;
    size_t run_start = i_;
    bool escaped = false;
    for (;;) {
      i_ = static_cast<size_t>(skip_plain(s_ + i_, s_ + n_) - s_);
      if (i_ >= n_) return fail_at("EOF while parsing a string", n_);
      auto c = static_cast<uint8_t>(s_[i_]);
      if (c == '"') {
        if (escaped) out.append(s_ + run_start, i_ - run_start);
        else out.assign(s_ + run_start, i_ - run_start);
        ++i_;
        return true;
      }
      if (c == '\\') {
        if (!escaped) {
          escaped = true;
          // Needed because the runs are appended from here on, while the path without escapes
          // replaces the content.
          out.clear();
        }
        out.append(s_ + run_start, i_ - run_start);
        ++i_;
        if (i_ >= n_) return fail_at("EOF while parsing a string", n_);
        // The cursor moves past the escape letter at once, so an unknown escape is reported at
        // that letter.
        char e = s_[i_++];
        switch (e) {
          case '"': out.push_back('"'); break;
          case '\\': out.push_back('\\'); break;
          case '/': out.push_back('/'); break;
          case 'b': out.push_back('\b'); break;
          case 'f': out.push_back('\f'); break;
          case 'n': out.push_back('\n'); break;
          case 'r': out.push_back('\r'); break;
          case 't': out.push_back('\t'); break;
          case 'u': {
            uint32_t cp;
            if (!parse_hex4(cp)) return false;
            // A low surrogate is valid only as the second half of a pair, which is read below.
            if (cp >= 0xDC00 && cp <= 0xDFFF)
              return fail_at("lone leading surrogate in hex escape", i_);
            if (cp >= 0xD800 && cp <= 0xDBFF) {
              if (i_ + 1 >= n_ || s_[i_] != '\\' || s_[i_ + 1] != 'u') {
                // Input that ends before the second escape, or right after its backslash, is
                // reported as EOF instead of a malformed escape.
                if (i_ >= n_ || (i_ + 1 >= n_ && s_[i_] == '\\'))
                  return fail_at("EOF while parsing a string", n_);
                return fail_at("unexpected end of hex escape", i_ + 1);
              }
              i_ += 2;
              uint32_t lo;
              if (!parse_hex4(lo)) return false;
              if (lo < 0xDC00 || lo > 0xDFFF)
                return fail_at("lone leading surrogate in hex escape", i_);
              cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
            }
            base::append_utf8(out, cp);
            break;
          }
          default:
            return fail_at("invalid escape", i_);
        }
        run_start = i_;
        continue;
      }
      if (c < 0x20) return fail_peek("control character (\\u0000-\\u001F) found while parsing a string");
      if (c >= 0x80) {
        // The sequence is only checked and stepped over here; it stays in the current run and is
        // copied with it.
        if (!step_utf8()) return false;
        continue;
      }
      ++i_;
    }
  }

  // Arrays and objects are built in `out`, each element parsed where it
  // stays.
  bool parse_array(Value& out, int depth) {
    ++i_;  // '['
    // `arr` lives inside `out`, so `out` must not be reassigned while elements are being added.
    Array& arr = out.make_array();
    skip_ws();
    // The empty array is settled before the loop, so a `]` met after a comma can be reported as a
    // trailing comma.
    if (i_ < n_ && s_[i_] == ']') {
      ++i_;
      return true;
    }
    arr.reserve(kFirstElements);
    for (;;) {
      // The new element is filled in place. Nested values grow their own storage, and `arr` does
      // not grow again until this call returns, so the reference holds.
      if (!parse_value(arr.emplace_back(), depth)) return false;
      skip_ws();
      if (i_ >= n_) return fail_at("EOF while parsing a list", n_);
      char c = s_[i_];
      if (c == ',') {
        ++i_;
        skip_ws();
        if (i_ < n_ && s_[i_] == ']') return fail_peek("trailing comma");
        continue;
      }
      if (c == ']') {
        ++i_;
        return true;
      }
      return fail_peek("expected `,` or `]`");
    }
  }

  bool parse_object(Value& out, int depth) {
    ++i_;  // '{'
    Object& obj = out.make_object();
    skip_ws();
    if (i_ < n_ && s_[i_] == '}') {
      ++i_;
      return true;
    }
    obj.reserve(kFirstMembers);
    for (;;) {
      if (i_ >= n_) return fail_at("EOF while parsing an object", n_);
      if (s_[i_] != '"') return fail_peek("key must be a string");
      // A repeated key simply becomes another member, in text order; merging is left to parse().
      Member& m = obj.emplace_back();
      if (!parse_string(m.key)) return false;
      // Taken before whitespace is skipped, so it is one past the key's closing quote.
      m.key_end = static_cast<uint32_t>(i_);
      skip_ws();
      if (i_ >= n_) return fail_at("EOF while parsing an object", n_);
      if (s_[i_] != ':') return fail_peek("expected `:`");
      ++i_;
      skip_ws();
      if (!parse_value(m.value, depth)) return false;
      skip_ws();
      if (i_ >= n_) return fail_at("EOF while parsing an object", n_);
      char c = s_[i_];
      if (c == ',') {
        ++i_;
        skip_ws();
        // Checked here because the top of the loop would otherwise report that a key must be a
        // string.
        if (i_ < n_ && s_[i_] == '}') return fail_peek("trailing comma");
        continue;
      }
      if (c == '}') {
        ++i_;
        return true;
      }
      return fail_peek("expected `,` or `}`");
    }
  }

  const char* s_;
  size_t n_;
  int max_depth_;
  // Index of the next unread byte. It never exceeds n_, and equals it at the end of input.
  size_t i_ = 0;
};

}  // namespace

Result<Value> parse(std::string_view text, Keys keys) { return parse(text, keys, kMaxDepth); }

Result<Value> parse(std::string_view text, Keys keys, int max_depth) {
  // Spans and error offsets are 32-bit, so a larger text could not be addressed.
  if (text.size() > std::numeric_limits<uint32_t>::max() - 1)
    return Error("JSON text is too large (more than 4 GiB)");
  Parser p(text, max_depth);
  Value v;
  if (!p.run(v)) {
    auto lc = line_col(text, p.err_offset);
    return Error(fmt::format("{} at line {} column {}", p.err, lc.line, lc.column));
  }
  // Done on the finished tree, so a syntax error is reported before merging begins.
  if (keys == Keys::merge_repeated) v.merge_repeated_keys();
  return v;
}

// Counts open brackets outside strings and returns the index past the `}` that closes the
// outermost one: `{"a":"}"} x` from 0 gives 9. `at` should stand at the opening brace or before
// it, outside a string. The result is npos when the text ends first or the outermost closer is
// `]`.
size_t object_text_end(std::string_view text, size_t at) {
  int depth = 0;
  bool in_string = false;
  for (size_t i = at; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      // Skips the escaped byte, so an escaped quote does not end the string.
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      // Both bracket kinds share one count, so mismatched inner brackets go unnoticed; a full
      // parse has to find those.
      if (--depth == 0) return c == '}' ? i + 1 : std::string_view::npos;
    }
  }
  return std::string_view::npos;
}

}  // namespace mirvane::base::codec
