/*
 * Builds the label and address rows for the About page's links, tagging only the website's address
 * and passing the other two on as given.
 */
#include "desktop/settings/about_links.h"

namespace mirvane::desktop {

std::string about_website_address(std::string_view address) {
  const size_t hash = address.find('#');
  const std::string_view before = address.substr(0, hash);
  // The "?" is looked for only before the fragment, so one after "#" does not count. For "a?b=1#c"
  // the keys follow "&", and "#c" goes back on at the end.
  const std::string_view fragment = hash == std::string_view::npos ? std::string_view() : address.substr(hash);
  std::string out(before);
  const size_t question = before.find('?');
  if (question == std::string_view::npos)
    out += '?';
  else if (!out.ends_with('?') && !out.ends_with('&'))
    out += '&';
  out += "utm_source=mirvane_app&utm_medium=settings_about";
  out += fragment;
  return out;
}

std::vector<SettingsLink> about_links_of(std::string_view website, std::string_view source,
                                         std::string_view feedback) {
  std::vector<SettingsLink> out;
  if (!website.empty()) out.push_back({"Website", about_website_address(website)});
  if (!source.empty()) out.push_back({"Source code", std::string(source)});
  if (!feedback.empty()) out.push_back({"Feedback", std::string(feedback)});
  return out;
}

}  // namespace mirvane::desktop
