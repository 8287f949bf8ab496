/*
 * Makes the texts of a command-line sign-in: a random state, the address to open, and the code out
 * of the line pasted back. The caller keeps the state and passes the same one to sign_in_address
 * and parse_pasted_sign_in, since nothing is stored here. A pasted line is trimmed, turned into a
 * URL where it looks like one, and its state is compared before its code is returned.
 */
#include "core/links/remote/sign_in_text.h"

#include "base/utf8.h"
#include "base/uuid.h"
#include "base/web_url.h"
#include "core/links/remote/sign_in_callback.h"
#include "core/model/i18n/i18n.h"
#include "core/model/threads/text.h"

namespace mirvane::core::remote {

namespace {

// Strips each end on its own, without pairing the marks, so a line wrapped in both quotes and
// angle brackets loses both.
std::string_view trim_quotes(std::string_view s) {
  s = base::trim_unicode_space(s);
  auto quote = [](char c) { return c == '"' || c == '\'' || c == '<' || c == '>'; };
  while (!s.empty() && quote(s.front())) s.remove_prefix(1);
  while (!s.empty() && quote(s.back())) s.remove_suffix(1);
  // Space that stood inside the quotes goes too.
  return base::trim_unicode_space(s);
}

}  // namespace

// A version-4 UUID has 122 random bits, so the two together give 244.
std::string new_sign_in_state() {
  return base::uuid_simple(base::uuid_v4()) + base::uuid_simple(base::uuid_v4());
}

base::Result<std::string> sign_in_address(std::string_view site, uint16_t callback_port,
                                          std::string_view state, std::string_view device) {
  auto url = base::WebUrl::parse(std::string(site) + "/connect/mirvane");
  if (!url.ok()) return std::move(url).error();
  const std::string callback =
      "http://127.0.0.1:" + std::to_string(callback_port) + kSignInCallbackPath;
  std::string query = url->query().value_or("");
  // Encoding keeps a value from breaking the query apart: the device `my box&co` becomes
  // `my+box%26co`.
  const std::string added = base::form_urlencode(
      {{"callback", callback}, {"state", std::string(state)}, {"device", std::string(device)}});
  query = query.empty() ? added : query + "&" + added;
  // Re-parsed so the address is written exactly as a browser would.
  std::string href = url->href();
  // The fragment is cut off first, because a '?' behind the '#' belongs to it. `/p?x=1#f` is taken
  // apart into `/p`, `x=1` and `#f`, and the new pairs go in before `#f`.
  const auto hash = href.find('#');
  std::string fragment;
  if (hash != std::string::npos) {
    fragment = href.substr(hash);
    href.erase(hash);
  }
  const auto mark = href.find('?');
  if (mark != std::string::npos) href.erase(mark);
  return href + "?" + query + fragment;
}

base::Result<std::optional<std::string>> parse_pasted_sign_in(std::string_view line,
                                                              std::string_view state) {
  const std::string_view text = trim_quotes(line);
  if (text.empty()) return std::optional<std::string>();
  // Stays empty when parsing fails, which sends the text to the bare-code branch below.
  std::optional<base::WebUrl> url;
  auto try_parse = [&](const std::string& address) {
    if (auto u = base::WebUrl::parse(address); u.ok()) url = std::move(*u);
  };
  if (text.starts_with("http://") || text.starts_with("https://")) {
    try_parse(std::string(text));
  } else if (text.starts_with("/")) {
    // The host only makes the text parse; nothing but the query is read afterwards.
    try_parse("http://127.0.0.1" + std::string(text));
  } else if (text.find("code=") != std::string_view::npos) {
    std::string_view rest = text;
    while (!rest.empty() && rest.front() == '?') rest.remove_prefix(1);
    try_parse("http://127.0.0.1/?" + std::string(rest));
  }
  if (!url) {
    if (base::contains_unicode_space(text))
      return base::Error("Please paste the redirected callback URL or authorization code.");
    return std::optional<std::string>(std::string(text));
  }
  std::optional<std::string> pasted_state, code;
  // The last of repeated keys wins, and values arrive decoded: `p%2Bq+r` is `p+q r`.
  for (auto& [k, v] : base::form_urlencoded_pairs(url->query().value_or(""))) {
    if (k == "state") pasted_state = v;
    if (k == "code") code = v;
  }
  // A URL must come from this sign-in: another person's code would put this
  // device in their account.
  if (!pasted_state || pasted_state->empty())
    return base::Error(i18n_translate_owned(
        "The pasted URL has no sign-in state. Please paste the whole redirected URL from this session."));
  // An empty pasted state was refused above, so it cannot match even an empty `state`.
  if (*pasted_state != state)
    return base::Error(
        "The pasted URL belongs to a different sign-in session. Please paste the URL from this session.");
  if (code && !code->empty()) return std::optional<std::string>(utf8_lossy(*code));
  return base::Error("No authorization code found in the pasted URL.");
}

}  // namespace mirvane::core::remote
