// MIME types by file extension: the gateway's table for classifying files
// that come without a content type and for serving its own files.
#pragma once

#include <string_view>

namespace jovix::mime {

// The MIME type for an extension given with its leading dot (".png"),
// compared without regard to ASCII letter case; empty when the table does
// not know it (also for an empty text or one without the dot).
std::string_view type_by_extension(std::string_view ext);

}  // namespace jovix::mime
