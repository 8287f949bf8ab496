// The API document for app developers: a Markdown text that serve hands to
// the console's docs page.
#pragma once

namespace jovix::api {

extern const char kDocs[];

}  // namespace jovix::api
