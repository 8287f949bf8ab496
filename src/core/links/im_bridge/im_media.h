// Attachments of IM messages: a picture, voice note, video or document the
// gateway received is fetched from it and saved under the app home, so the
// bot sees it as a file of the user's message; a file a bot's reply names
// goes back as an attachment of the gateway's send-message call. Both hold
// a file whole in memory, up to 25 MB.
#pragma once

#include "base/result.h"
#include "core/links/im_bridge/im_events.h"
#include "core/links/jovix/jovix_records.h"
#include "core/links/jovix/jovix_sidecar.h"

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace mirvane::core {

// 25 MB, in both directions.
inline constexpr std::size_t kImMediaLimit = 25u * 1024 * 1024;

// Fetches attachment `ref` of gateway account `account_id` and saves it in
// <app home>/images/im/<account folder>/ as "<id>_<safe name>", replacing
// a file of that name. The saved file's path, or why it could not be saved.
boost::asio::awaitable<base::Result<std::filesystem::path>> im_bridge_download_media(
    jovix::SidecarEndpoint endpoint, std::string account_id, im::EventMediaRef ref);

// The attachment record of the regular file at `path` (1 byte to 25 MB),
// its bytes in padded base64; nothing when it cannot be read or its size is
// outside the limit.
std::optional<jovix::OutboundMedia> im_bridge_outbound_media(const std::filesystem::path& path);

// The line that stands in a message's text for an attachment of `kind`
// that did not arrive, with `why`, in the current language.
std::string im_bridge_missed_attachment(std::string_view kind, std::string_view why);

// The extension (without the dot) for a content type, else for the kind.
std::string im_bridge_media_extension(std::string_view content_type, std::string_view kind);
// The file name a Content-Disposition value gives, if any.
std::optional<std::string> im_bridge_disposition_filename(std::string_view value);
// ASCII letters, digits and "-" kept, every other character "_"; "default"
// for an empty result.
std::string im_bridge_dir_component(std::string_view text);
// The last path component with control characters and * / : \ made "_";
// "file" when nothing usable is left.
std::string im_bridge_safe_file_name(std::string_view text);

}  // namespace mirvane::core
