// Screenshots of tool results as files: the base64 images of a result's
// `images` array are written to <app home>/tmp/shots (0700, files 0600,
// since shots can show private pages) and the result names their paths
// instead. Files older than a day are removed, at most every 10 minutes
// (and on the first write into another app home's folder).
#pragma once

#include "base/codec/value.h"
#include "base/result.h"

#include <filesystem>
#include <string_view>

namespace mirvane::core {

// <app home>/tmp/shots; not created.
std::filesystem::path shots_dir();

// Writes one image; the file's full path.
base::Result<std::filesystem::path> write_result_image_file(std::string_view prefix, std::string_view mime_type,
                                                            std::string_view base64);

// Unless `keep_inline`: replaces the object's `images` by `screenshot_path`
// (and `screenshot_paths` for more than one file). Images that cannot be
// written are left out and named in `warnings` as "image_write_failed: ...".
void result_images_to_files(base::codec::Value& result, std::string_view prefix, bool keep_inline);

}  // namespace mirvane::core
