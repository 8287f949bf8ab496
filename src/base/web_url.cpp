/*
 * Parses absolute web addresses into normalised parts, writes them back as text, and provides the
 * percent and form encodings that go with them. WebUrlParser::run cuts the input into scheme,
 * authority, path, query and fragment, hands the host to parse_web_host, and stores each part
 * already encoded. That is why path(), href() and origin() only join strings. Hosts go through
 * decoding, conversion to ASCII and a check for numeric addresses, so different spellings of one
 * address end up with the same text. The setters keep the same normal form, for instance by
 * dropping a default port.
 */
#include "base/web_url.h"

#include "base/ascii.h"

#include <unicode/uidna.h>

#include <fmt/format.h>

#include <algorithm>
#include <memory>

namespace mirvane::base {

namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Expects a character that is_hex accepts; other input gives a meaningless number.
int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

std::optional<uint16_t> scheme_default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// Special schemes treat a backslash as a slash and need a real host, apart from "file", which may
// go without one and has no default port.
bool scheme_is_special(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

// The percent-encode sets of the Standard, over bytes (every byte of a
// non-ASCII character is encoded).
enum class EncodeSet { c0, fragment, query, special_query, path, userinfo };

// The tests run from the smallest set outwards, each return ending the ladder for its set. "%"
// belongs to no set, so escapes already present survive: "a%20b c" in a path becomes "a%20b%20c",
// not "a%2520b%20c".
bool in_set(unsigned char c, EncodeSet set) {
  if (c < 0x20 || c > 0x7E) return true;
  if (set == EncodeSet::c0) return false;
  if (set == EncodeSet::fragment) return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
  bool query = c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
  if (set == EncodeSet::query) return query;
  if (set == EncodeSet::special_query) return query || c == '\'';
  bool path = query || c == '?' || c == '`' || c == '{' || c == '}';
  if (set == EncodeSet::path) return path;
  return path || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || c == '[' || c == '^' ||
         c == '\\' || c == ']' || c == '|';
}

void append_encoded(std::string& out, std::string_view s, EncodeSet set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : s) {
    if (in_set(c, set)) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
}


bool forbidden_host_char(unsigned char c) {
  switch (c) {
    case 0: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':':
    case '<': case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

// Applied after percent-decoding, so a "%" found here was either written as "%25" or began a
// malformed escape.
bool forbidden_domain_char(unsigned char c) {
  return forbidden_host_char(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// One part of an IPv4 address: decimal, octal after a 0, hex after 0x.
std::optional<uint64_t> ipv4_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  int radix = 10;
  // "0" alone has one character and stays decimal; "010" is octal 8 and "0x10" is 16.
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    radix = 16;
    s.remove_prefix(2);
  } else if (s.size() >= 2 && s[0] == '0') {
    radix = 8;
    s.remove_prefix(1);
  }
  // Only a bare "0x" gets here, and it counts as zero.
  if (s.empty()) return 0;
  uint64_t v = 0;
  for (char c : s) {
    int d;
    if (radix == 16 && is_hex(c)) d = hex_value(c);
    else if (is_digit(c) && c - '0' < radix) d = c - '0';
    else return std::nullopt;
    v = v * radix + d;
    if (v > 0xFFFFFFFFull * 16) v = 0xFFFFFFFFull * 16;  // stays too large
  }
  return v;
}

// The pieces of `host` between its dots, empty ones included.
std::vector<std::string_view> dot_parts(std::string_view host) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t dot = host.find('.', start);
    parts.push_back(host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}

// Decides whether a host must be an IPv4 address. One trailing dot is ignored, so "1.2.3.4." still
// counts.
bool ends_in_number(std::string_view host) {
  std::vector<std::string_view> parts = dot_parts(host);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  // Catches digits that ipv4_number refuses, such as "09". The host then fails in parse_ipv4
  // instead of passing as a domain name.
  if (!last.empty() && std::all_of(last.begin(), last.end(), is_digit)) return true;
  return ipv4_number(last).has_value();
}

// Accepts one to four parts, where the last part fills the bytes the earlier ones leave over.
Result<uint32_t> parse_ipv4(std::string_view host) {
  std::vector<std::string_view> parts = dot_parts(host);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return Error("IPv4 address with too many parts");
  std::vector<uint64_t> numbers;
  for (auto p : parts) {
    auto n = ipv4_number(p);
    if (!n) return Error("invalid IPv4 address");
    numbers.push_back(*n);
  }
  for (size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return Error("invalid IPv4 address");
  // With n parts the last one may span 5 - n bytes. For "127.1" n is 2, the limit is 2^24, and the
  // sum is 127 * 2^24 + 1, which is 127.0.0.1.
  uint64_t limit = 1ull << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return Error("invalid IPv4 address");
  uint64_t v = numbers.back();
  for (size_t i = 0; i + 1 < numbers.size(); ++i) v += numbers[i] << (8 * (3 - i));
  return static_cast<uint32_t>(v);
}

// Fills the pieces from the left and remembers in `compress` the index just after "::"; the pieces
// behind it are moved to the end once the count is known.
Result<std::array<uint16_t, 8>> parse_ipv6(std::string_view in) {
  std::array<uint16_t, 8> a{};
  int piece = 0;
  int compress = -1;
  size_t p = 0;
  const Error bad("invalid IPv6 address");
  if (p < in.size() && in[p] == ':') {
    if (p + 1 >= in.size() || in[p + 1] != ':') return bad;
    p += 2;
    // The piece index moves past one zero piece, so "::" always stands for at least one.
    compress = ++piece;
  }
  while (p < in.size()) {
    if (piece == 8) return bad;
    if (in[p] == ':') {
      // A second "::" would make the split ambiguous.
      if (compress != -1) return bad;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && p < in.size() && is_hex(in[p])) {
      value = value * 16 + hex_value(in[p]);
      ++p;
      ++length;
    }
    if (p < in.size() && in[p] == '.') {
      if (length == 0) return bad;
      // The digits were read as hex before the dot showed up, so step back and read them again as
      // decimal.
      p -= length;
      // The dotted tail fills two pieces, so it can start at piece 6 at the latest.
      if (piece > 6) return bad;
      int seen = 0;
      while (p < in.size()) {
        int v4 = -1;
        if (seen > 0) {
          if (in[p] == '.' && seen < 4) ++p;
          else return bad;
        }
        if (p >= in.size() || !is_digit(in[p])) return bad;
        while (p < in.size() && is_digit(in[p])) {
          int n = in[p] - '0';
          if (v4 == -1) v4 = n;
          else if (v4 == 0) return bad;
          else v4 = v4 * 10 + n;
          if (v4 > 255) return bad;
          ++p;
        }
        // Two decimal numbers share a piece: 1 and then 2 give 0x0102. This relies on the piece
        // still being zero from the initialisation.
        a[piece] = static_cast<uint16_t>(a[piece] * 0x100 + v4);
        ++seen;
        if (seen == 2 || seen == 4) ++piece;
      }
      if (seen != 4) return bad;
      break;
    }
    if (p < in.size() && in[p] == ':') {
      ++p;
      // A single colon at the end, as in "1:", has no piece after it.
      if (p >= in.size()) return bad;
    } else if (p < in.size()) {
      return bad;
    }
    a[piece++] = static_cast<uint16_t>(value);
  }
  if (compress != -1) {
    // For "1::2:3" the array holds 1,0,2,3 with compress 2 and piece 4. Two swaps, working
    // backwards from index 7, give 1,0,0,0,0,0,2,3.
    int swaps = piece - compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(a[piece], a[compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return bad;
  }
  return a;
}

// Writes lowercase hex without leading zeros and shortens the longest run of zero pieces, the
// first one on a tie. The brackets are part of the text, so callers can append a port directly.
std::string ipv6_text(const std::array<uint16_t, 8>& a) {
  // Starting at length 1 means a single zero piece is written as 0 and never shortened.
  int best = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    if (a[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && a[j] == 0) ++j;
    if (j - i > best_len) {
      best = i;
      best_len = j - i;
    }
    i = j;
  }
  std::string out = "[";
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && a[i] == 0) continue;
    ignore0 = false;
    if (i == best) {
      // After an earlier piece its own colon is already written, so one more completes the "::";
      // at the start both are needed.
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    out += fmt::format("{:x}", a[i]);
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

std::string ipv4_text(uint32_t v) {
  return fmt::format("{}.{}.{}.{}", v >> 24, (v >> 16) & 255, (v >> 8) & 255, v & 255);
}

// UTS #46 ToASCII with the Standard's options: non-transitional, bidi and
// joiner checks on, hyphen checks and DNS lengths off.
Result<std::string> domain_to_ascii(const std::string& domain) {
  bool plain = true;
  for (unsigned char c : domain)
    if (c >= 0x80) plain = false;
  std::string lower = ascii_lower(domain);
  // Pure ASCII without punycode only needs lowering, so it skips ICU. A name containing "xn--"
  // takes the long way so that its encoded labels are validated.
  if (plain && lower.find("xn--") == std::string::npos) return lower;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UIDNA, void (*)(UIDNA*)> idna(
      uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                          UIDNA_NONTRANSITIONAL_TO_UNICODE,
                      &status),
      uidna_close);
  if (U_FAILURE(status)) return Error("international domain names are not available");
  std::string out(domain.size() * 4 + 64, '\0');
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  int32_t n = uidna_nameToASCII_UTF8(idna.get(), domain.data(), static_cast<int32_t>(domain.size()),
                                     out.data(), static_cast<int32_t>(out.size()), &info, &status);
  // ICU reports the length it needs in `n`. The status must be reset before the second call,
  // because ICU functions return at once when handed a failure.
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    status = U_ZERO_ERROR;
    info = UIDNA_INFO_INITIALIZER;
    out.resize(static_cast<size_t>(n));
    n = uidna_nameToASCII_UTF8(idna.get(), domain.data(), static_cast<int32_t>(domain.size()),
                               out.data(), static_cast<int32_t>(out.size()), &info, &status);
  }
  if (U_FAILURE(status)) return Error("invalid international domain name");
  // These bits are the length and hyphen checks that are meant to be off; another error bit
  // rejects the name.
  constexpr uint32_t kIgnored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
  if (info.errors & ~kIgnored) return Error("invalid international domain name");
  out.resize(static_cast<size_t>(n));
  // Mapping can remove everything, for example when the name is a lone soft hyphen.
  if (out.empty()) return Error("empty host");
  return out;
}

}  // namespace

// Sorts a host into IPv6, opaque, IPv4 or domain and stores its normal text. `special` tells
// whether the scheme's hosts are domain names; without it the text is kept as opaque, with neither
// decoding nor lowering.
Result<WebHost> parse_web_host(std::string_view input, bool special) {
  WebHost h;
  if (!input.empty() && input.front() == '[') {
    // A lone "[" fails here as well, so the length minus two below cannot wrap around.
    if (input.back() != ']') return Error("unclosed IPv6 address");
    auto a = parse_ipv6(input.substr(1, input.size() - 2));
    if (!a.ok()) return std::move(a).error();
    h.kind = WebHostKind::ipv6;
    h.ipv6 = *a;
    h.text = ipv6_text(*a);
    return h;
  }
  if (!special) {
    for (unsigned char c : input)
      if (forbidden_host_char(c)) return Error("invalid host character");
    h.kind = input.empty() ? WebHostKind::empty : WebHostKind::opaque;
    append_encoded(h.text, input, EncodeSet::c0);
    return h;
  }
  // Decoding comes before conversion, so "ex%41mple.com" becomes "example.com".
  std::string domain = percent_decode(input);
  auto ascii = domain_to_ascii(domain);
  if (!ascii.ok()) return std::move(ascii).error();
  for (unsigned char c : *ascii)
    if (forbidden_domain_char(c)) return Error("invalid domain character");
  // Tested on the converted name, so that digits which only become ASCII through the mapping, such
  // as fullwidth ones, are recognised too.
  if (ends_in_number(*ascii)) {
    auto v4 = parse_ipv4(*ascii);
    if (!v4.ok()) return std::move(v4).error();
    h.kind = WebHostKind::ipv4;
    h.ipv4 = *v4;
    h.text = ipv4_text(*v4);
    return h;
  }
  h.kind = WebHostKind::domain;
  h.text = std::move(*ascii);
  return h;
}

// Fills the fields of a WebUrl directly. run() drives the whole parse and parse_path() handles the
// segments; the first error ends the parse and no partial URL is returned.
struct WebUrlParser {
  // An encoded dot counts as a dot, in either letter case.
  static bool single_dot(std::string_view s) { return s == "." || ascii_lower(s) == "%2e"; }
  static bool double_dot(std::string_view s) {
    std::string l = ascii_lower(s);
    return l == ".." || l == ".%2e" || l == "%2e." || l == "%2e%2e";
  }

  // Parses a path (everything up to "?" or "#") into segments.
  static void parse_path(WebUrl& u, std::string_view path) {
    // A backslash separates segments only for special schemes; elsewhere it is ordinary path text.
    bool special = u.special();
    auto is_sep = [&](char c) { return c == '/' || (special && c == '\\'); };
    size_t p = 0;
    // The first separator only starts the path.
    if (p < path.size() && is_sep(path[p])) ++p;
    else if (!special && path.empty()) return;
    for (;;) {
      size_t end = p;
      while (end < path.size() && !is_sep(path[end])) ++end;
      std::string_view raw = path.substr(p, end - p);
      bool last = end >= path.size();
      if (double_dot(raw)) {
        // Going above the root is no error: with no segment left to remove, ".." does nothing.
        if (!u.segments_.empty()) u.segments_.pop_back();
        // A dot segment at the end leaves an empty segment behind to keep the trailing slash:
        // "/a/b/.." gives "/a/".
        if (last) u.segments_.emplace_back();
      } else if (single_dot(raw)) {
        if (last) u.segments_.emplace_back();
      } else {
        std::string seg;
        append_encoded(seg, raw, EncodeSet::path);
        u.segments_.push_back(std::move(seg));
      }
      if (last) break;
      p = end + 1;
    }
  }

  static Result<WebUrl> run(std::string_view raw) {
    // Leading and trailing C0 controls and spaces go, and so does every
    // tab and line break.
    size_t b = 0, e = raw.size();
    while (b < e && static_cast<unsigned char>(raw[b]) <= 0x20) ++b;
    while (e > b && static_cast<unsigned char>(raw[e - 1]) <= 0x20) --e;
    // The pieces cut out below are views into this string, so it must not change once parsing
    // starts. What the URL keeps is copied into its own strings.
    std::string in;
    for (char c : raw.substr(b, e - b))
      if (c != '\t' && c != '\n' && c != '\r') in += c;

    WebUrl u;
    size_t p = 0;
    // There is no base URL to resolve against, so the input has to begin with a scheme.
    if (in.empty() || !is_alpha(in[0])) return Error("relative URL without a base");
    while (p < in.size() && (is_alpha(in[p]) || is_digit(in[p]) || in[p] == '+' || in[p] == '-' ||
                             in[p] == '.'))
      ++p;
    if (p >= in.size() || in[p] != ':') return Error("relative URL without a base");
    u.scheme_ = ascii_lower(std::string_view(in).substr(0, p));
    ++p;
    std::string_view rest = std::string_view(in).substr(p);
    const bool special = u.special();

    // Fragment and query come off the end first.
    if (auto hash = rest.find('#'); hash != std::string_view::npos) {
      // Cutting at "#" first leaves a "?" behind it in the fragment: "x#a?b" has no query.
      std::string f;
      append_encoded(f, rest.substr(hash + 1), EncodeSet::fragment);
      u.fragment_ = std::move(f);
      rest = rest.substr(0, hash);
    }
    std::optional<std::string_view> query;
    // Cuts at the first "?", so later ones belong to the query. A bare "?" gives a present but
    // empty query, which href() still writes.
    auto split_query = [&](std::string_view& r) {
      if (auto q = r.find('?'); q != std::string_view::npos) {
        query = r.substr(q + 1);
        r = r.substr(0, q);
      }
    };

    auto is_sep = [&](char c) { return c == '/' || (special && c == '\\'); };
    bool authority = false;
    if (special && u.scheme_ != "file") {
      while (!rest.empty() && is_sep(rest.front())) rest.remove_prefix(1);
      authority = true;
    } else if (rest.size() >= 2 && is_sep(rest[0]) && is_sep(rest[1])) {
      rest.remove_prefix(2);
      authority = true;
    }

    if (authority) {
      size_t end = 0;
      while (end < rest.size() && !is_sep(rest[end]) && rest[end] != '?') ++end;
      std::string_view auth = rest.substr(0, end);
      rest = rest.substr(end);
      // The last "@" ends the credentials; earlier ones belong to them and are stored as %40.
      if (auto at = auth.rfind('@'); at != std::string_view::npos) {
        std::string_view info = auth.substr(0, at);
        auth = auth.substr(at + 1);
        // The first colon splits name from password, so "u:p:q" gives the password "p%3Aq".
        auto colon = info.find(':');
        append_encoded(u.username_, info.substr(0, colon), EncodeSet::userinfo);
        if (colon != std::string_view::npos)
          append_encoded(u.password_, info.substr(colon + 1), EncodeSet::userinfo);
        if (auth.empty()) return Error("credentials without a host");
      }
      // The port separator is the last ":" outside brackets.
      std::string_view host_part = auth;
      std::optional<std::string_view> port_part;
      bool in_brackets = false;
      for (size_t i = 0; i < auth.size(); ++i) {
        // Colons inside an IPv6 address must not be taken for the port separator.
        if (auth[i] == '[') in_brackets = true;
        else if (auth[i] == ']') in_brackets = false;
        else if (auth[i] == ':' && !in_brackets) {
          // The search stops at the first such colon. In "h:1:2" the port text is "1:2", which the
          // digit check refuses.
          host_part = auth.substr(0, i);
          port_part = auth.substr(i + 1);
          break;
        }
      }
      if (u.scheme_ == "file") {
        if (port_part) return Error("file addresses have no port");
        auto h = parse_web_host(host_part, true);
        if (host_part.empty()) h = WebHost{};
        if (!h.ok()) return std::move(h).error();
        if (h->text == "localhost") h = WebHost{};
        u.host_ = std::move(*h);
      } else {
        if (host_part.empty()) {
          if (special) return Error("empty host");
          if (port_part || !u.username_.empty() || !u.password_.empty()) return Error("empty host");
        }
        auto h = parse_web_host(host_part, special);
        if (!h.ok()) return std::move(h).error();
        u.host_ = std::move(*h);
        if (port_part && !port_part->empty()) {
          uint32_t v = 0;
          for (char c : *port_part) {
            if (!is_digit(c)) return Error("invalid port number");
            v = v * 10 + static_cast<uint32_t>(c - '0');
            // Checking after each digit keeps `v` from overflowing on long input; leading zeros do
            // no harm.
            if (v > 65535) return Error("invalid port number");
          }
          if (v != u.default_port()) u.port_ = static_cast<uint16_t>(v);
        }
      }
      split_query(rest);
      parse_path(u, rest);
      if (special && u.segments_.empty()) u.segments_.emplace_back();
    } else if (u.scheme_ == "file") {
      u.host_ = WebHost{};
      split_query(rest);
      parse_path(u, rest);
      if (u.segments_.empty()) u.segments_.emplace_back();
    } else if (!rest.empty() && rest.front() == '/') {
      split_query(rest);
      parse_path(u, rest);
    } else {
      split_query(rest);
      // Only non-special schemes arrive here, with something like "mailto:a@b". The path is then
      // one string without segments, which append_segments() and set_hostname() refuse to change.
      u.opaque_path_ = true;
      // Trailing spaces of an opaque path go when nothing follows it.
      std::string_view op = rest;
      if (!query && !u.fragment_)
        while (!op.empty() && op.back() == ' ') op.remove_suffix(1);
      append_encoded(u.opaque_, op, EncodeSet::c0);
    }
    if (query) {
      std::string q;
      // Special schemes also encode the apostrophe in a query.
      append_encoded(q, *query, special ? EncodeSet::special_query : EncodeSet::query);
      u.query_ = std::move(q);
    }
    return u;
  }
};

Result<WebUrl> WebUrl::parse(std::string_view input) { return WebUrlParser::run(input); }

bool WebUrl::special() const { return scheme_is_special(scheme_); }

std::optional<uint16_t> WebUrl::default_port() const { return scheme_default_port(scheme_); }

// Adds segments that must already be encoded, for instance by encode_path_segment(), as they are
// stored unchanged. The query is replaced, so passing none removes the old one; the fragment
// stays.
bool WebUrl::append_segments(const std::vector<std::string>& encoded, std::optional<std::string> query) {
  if (opaque_path_) return false;
  // An empty last segment is only a trailing slash. Without this step "/a/" plus "b" would become
  // "/a//b".
  if (!segments_.empty() && segments_.back().empty()) segments_.pop_back();
  segments_.insert(segments_.end(), encoded.begin(), encoded.end());
  query_ = std::move(query);
  return true;
}

// Encodes text as exactly one segment. Unlike the path set it also encodes "/", "\" and "%", so
// "a/b%41" becomes "a%2Fb%2541" and decodes back to the same text.
std::string encode_path_segment(std::string_view segment) {
  std::string out;
  for (char c : segment) {
    if (c == '/' || c == '%' || c == '\\') {
      out += fmt::format("%{:02X}", static_cast<unsigned char>(c));
    } else {
      append_encoded(out, std::string_view(&c, 1), EncodeSet::path);
    }
  }
  return out;
}

// Leaves ASCII letters, digits and "-._~" plain, plus the characters the caller lists in
// `also_plain`.
std::string percent_encode(std::string_view text, std::string_view also_plain) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_' || c == '~' || also_plain.find(static_cast<char>(c)) != std::string_view::npos;
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Encodes the runs between spaces and joins them with "+". A real plus sign becomes %2B, so the
// two stay distinct. Unlike form_urlencode(), this keeps "~" and encodes "*".
std::string form_value_encode(std::string_view text) {
  std::string out;
  for (size_t from = 0;;) {
    const size_t space = text.find(' ', from);
    out += percent_encode(text.substr(from, space == std::string_view::npos ? std::string_view::npos : space - from));
    if (space == std::string_view::npos) return out;
    out += '+';
    from = space + 1;
  }
}

std::string form_urlencode(const std::vector<std::pair<std::string, std::string>>& pairs) {
  auto add = [](std::string& out, std::string_view s) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (unsigned char c : s) {
      if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' ||
          c == '-' || c == '.' || c == '_') {
        out += static_cast<char>(c);
      } else if (c == ' ') {
        out += '+';
      } else {
        out += '%';
        out += kHex[c >> 4];
        out += kHex[c & 15];
      }
    }
  };
  std::string out;
  for (const auto& [k, v] : pairs) {
    // Even a pair of empty strings writes "=", so after the first pair the output is never empty
    // and the separator is not lost.
    if (!out.empty()) out += '&';
    add(out, k);
    out += '=';
    add(out, v);
  }
  return out;
}

// Each segment brings its own leading slash: one empty segment gives "/", and no segments give an
// empty path.
std::string WebUrl::path() const {
  if (opaque_path_) return opaque_;
  std::string out;
  for (const auto& s : segments_) {
    out += '/';
    out += s;
  }
  return out;
}

std::string WebUrl::href() const {
  std::string out = scheme_ + ":";
  if (host_) {
    out += "//";
    if (!username_.empty() || !password_.empty()) {
      out += username_;
      // A password without a name is still written, as ":secret@".
      if (!password_.empty()) out += ":" + password_;
      out += '@';
    }
    out += host_->text;
    if (port_) out += fmt::format(":{}", *port_);
  } else if (!opaque_path_ && segments_.size() > 1 && segments_[0].empty()) {
    // Without a host, a path starting with an empty segment would print as "//x" and be read back
    // as a host. With the prefix, "foo:/.//x" parses to the same segments again.
    out += "/.";
  }
  out += path();
  if (query_) out += "?" + *query_;
  if (fragment_) out += "#" + *fragment_;
  return out;
}

bool WebUrl::has_tuple_origin() const {
  return scheme_ == "http" || scheme_ == "https" || scheme_ == "ws" || scheme_ == "wss" ||
         scheme_ == "ftp";
}

// Leaves out credentials, path and query. Schemes without such an origin, "file" among them, give
// the text "null".
std::string WebUrl::origin() const {
  if (!has_tuple_origin() || !host_) return "null";
  std::string out = scheme_ + "://" + host_->text;
  if (port_) out += fmt::format(":{}", *port_);
  return out;
}

// Replaces the host alone; a port in the value is cut off and the stored one kept, so
// "example.com:81" sets just "example.com". On failure nothing has changed, since `host_` is
// assigned last.
bool WebUrl::set_hostname(std::string_view host) {
  if (opaque_path_) return false;
  // The value ends at the first character that cannot be part of a host.
  size_t end = 0;
  bool in_brackets = false;
  while (end < host.size()) {
    char c = host[end];
    if (c == '[') in_brackets = true;
    if (c == ']') in_brackets = false;
    if ((c == ':' && !in_brackets) || c == '/' || c == '?' || c == '#' || (special() && c == '\\'))
      break;
    ++end;
  }
  std::string_view h = host.substr(0, end);
  if (h.empty() && special()) return false;
  auto parsed = parse_web_host(h, special());
  if (!parsed.ok()) return false;
  if (scheme_ == "file" && parsed->text == "localhost") parsed = WebHost{};
  host_ = std::move(*parsed);
  return true;
}

bool WebUrl::set_port(uint16_t port) {
  if (!host_ || host_->text.empty() || scheme_ == "file") return false;
  // Keeps the parser's rule that a default port is not stored.
  if (port == default_port()) port_.reset();
  else port_ = port;
  return true;
}

std::vector<std::pair<std::string, std::string>> form_urlencoded_pairs(std::string_view input) {
  std::vector<std::pair<std::string, std::string>> pairs;
  auto decoded = [](std::string_view piece) {
    std::string plus_as_space(piece);
    // Plus signs turn into spaces before decoding, so a plus sent as %2B stays a plus.
    for (char& c : plus_as_space)
      if (c == '+') c = ' ';
    return percent_decode(plus_as_space);
  };
  size_t start = 0;
  // `end` is at most the input size, so the step past it ends the loop. Empty pieces, as in
  // "a=1&&b=2", are skipped.
  while (start <= input.size()) {
    size_t end = input.find('&', start);
    if (end == std::string_view::npos) end = input.size();
    const std::string_view piece = input.substr(start, end - start);
    if (!piece.empty()) {
      // Only the first "=" splits: "k=a=b" gives the value "a=b", and a piece without one becomes
      // a name with an empty value.
      const size_t eq = piece.find('=');
      if (eq == std::string_view::npos)
        pairs.emplace_back(decoded(piece), std::string());
      else
        pairs.emplace_back(decoded(piece.substr(0, eq)), decoded(piece.substr(eq + 1)));
    }
    start = end + 1;
  }
  return pairs;
}

std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // A malformed or cut-off escape such as "%zz" or "%4" is copied as it stands. Decoding is a
    // single pass, so "%2541" gives "%41".
    if (s[i] == '%' && i + 2 < s.size() && is_hex(s[i + 1]) && is_hex(s[i + 2])) {
      out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

bool is_loopback_host(const WebHost& host) {
  switch (host.kind) {
    case WebHostKind::domain: return host.text == "localhost";
    case WebHostKind::ipv4: return (host.ipv4 >> 24) == 127;
    case WebHostKind::ipv6: return host.ipv6 == std::array<uint16_t, 8>{0, 0, 0, 0, 0, 0, 0, 1};
    case WebHostKind::opaque:
    case WebHostKind::empty: return false;
  }
  return false;
}

}  // namespace mirvane::base
