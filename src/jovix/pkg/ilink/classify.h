// How a file travels through WeChat: as a picture, a video or a plain file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace jovix::ilink {

enum class MediaKind : uint8_t { image, video, file };

// `media_type` of the upload slot request for a kind (1, 2, 3).
int64_t upload_media_type(MediaKind kind);
// The item `type` of the message that carries a kind (2, 5, 4).
int64_t item_type(MediaKind kind);

// The kind of a file from its name and content type (the content type wins;
// without one the type known for the name's extension stands in).
MediaKind classify(std::string_view file_name, std::string_view content_type);

// The extension of a name: the text from the last "." after the last "/" or
// "\", lower-cased; empty when there is none.
std::string extension_of(std::string_view name);

// The content type known for an extension such as ".png"; empty when unknown.
std::string_view mime_type_for_extension(std::string_view ext);

// The name with its extension replaced by ".jpg"; "image.jpg" when nothing
// else is left.
std::string jpeg_name(std::string_view name);

}  // namespace jovix::ilink
