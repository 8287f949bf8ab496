/*
 * Builds the absolute address for a reference as text and leaves the final check to
 * base::WebUrl::parse. The form of the reference decides how much of the base is kept, from its
 * scheme alone up to everything but its fragment. The other public functions compare or inspect
 * addresses that are already parsed, reading their href or origin text.
 */
#include "core/links/cloud_agents/web_refs.h"


namespace mirvane::core {

namespace {

bool alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool alnum(char c) { return alpha(c) || (c >= '0' && c <= '9'); }

// A colon counts only after a leading letter and permitted characters: "mailto:x" has a scheme,
// "a/b:c" has none because the slash comes first.
bool has_scheme(std::string_view s) {
  if (s.empty() || !alpha(s[0])) return false;
  for (size_t i = 1; i < s.size(); ++i) {
    const char c = s[i];
    if (c == ':') return true;
    if (!alnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return false;
}

// The base without its query and fragment.
std::string base_path_form(const base::WebUrl& base) {
  std::string href = base.href();
  const size_t cut = href.find_first_of("?#");
  if (cut != std::string::npos) href.resize(cut);
  return href;
}

}  // namespace

base::Result<base::WebUrl> resolve_web_reference(const base::WebUrl& base, std::string_view ref) {
  if (has_scheme(ref)) return base::WebUrl::parse(ref);
  if (!base.has_tuple_origin()) return base::Error("relative URL with a base that cannot be a base");
  std::string href;
  // Tested before the single slash, which would match these too and wrongly keep the base's host.
  if (ref.starts_with("//") || ref.starts_with("\\\\")) {
    href = base.scheme() + ":" + std::string(ref);
  } else if (ref.starts_with("/") || ref.starts_with("\\")) {
    href = base.origin() + std::string(ref);
  } else if (ref.starts_with("?")) {
    href = base_path_form(base) + std::string(ref);
  } else if (ref.starts_with("#")) {
    std::string whole = base.href();
    if (size_t hash = whole.find('#'); hash != std::string::npos) whole.resize(hash);
    href = whole + std::string(ref);
  } else if (ref.empty()) {
    href = base.href();
    if (size_t hash = href.find('#'); hash != std::string::npos) href.resize(hash);
  } else {
    const std::string path = base.path();
    // Everything after the last slash is replaced: path "/a/b" with reference "c" gives "/a/c".
    const size_t slash = path.rfind('/');
    href = base.origin() + (slash == std::string::npos ? std::string("/") : path.substr(0, slash + 1)) +
           std::string(ref);
  }
  return base::WebUrl::parse(href);
}

bool same_web_origin(const base::WebUrl& a, const base::WebUrl& b) {
  return a.has_tuple_origin() && b.has_tuple_origin() && a.origin() == b.origin();
}

bool web_url_has_credentials(const base::WebUrl& url) {
  const std::string href = url.href();
  const size_t start = href.find("://");
  if (start == std::string::npos) return false;
  // Stopping at the first "/", "?" or "#" keeps an "@" in the path or query from counting.
  const size_t end = href.find_first_of("/?#", start + 3);
  const std::string_view authority =
      std::string_view(href).substr(start + 3, end == std::string::npos ? std::string::npos : end - start - 3);
  return authority.find('@') != std::string_view::npos;
}

bool web_url_has_fragment(const base::WebUrl& url) { return url.href().find('#') != std::string::npos; }

}  // namespace mirvane::core
