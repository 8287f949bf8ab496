// Storing what a cloud-agent reply produced in the thread's folder: the
// files it announced (fetched or decoded from their data URLs) and the
// images its text links to on the service or inline. Nothing here fails
// the turn: a file that cannot be had is left out.
#pragma once

#include "core/links/cloud_agents/client.h"
#include "core/links/cloud_agents/stream.h"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace mirvane::core {

struct CloudTurnOutput {
  struct SavedFile {
    ProducedFile file;
    std::filesystem::path saved_path;
    bool is_image = false;
  };
  struct SavedImage {
    std::string source;
    std::filesystem::path saved_path;
  };
  std::variant<SavedFile, SavedImage> value;
};

boost::asio::awaitable<std::vector<CloudTurnOutput>> store_reply_files(std::vector<ProducedFile> files,
                                                                       std::string reply_text,
                                                                       BrindlowClient client,
                                                                       uint64_t thread_id);

// The folder the files of a thread's replies go to.
std::filesystem::path reply_files_dir(uint64_t thread_id);

std::optional<std::string> image_extension_for_mime(std::string_view media_type);
std::optional<std::string> produced_file_extension(const ProducedFile& file, std::string_view bytes);
bool produced_file_is_image(const ProducedFile& file);
std::string safe_file_name(std::string_view name, std::string_view fallback,
                           const std::optional<std::string>& extension);
std::vector<std::string> image_link_targets(std::string_view text);
bool is_brindlow_url(const BrindlowClient& client, std::string_view address);

// The texts by which a reply may point at a produced file.
std::vector<std::string> produced_file_references(const ProducedFile& file);

// Writes `bytes` under "<prefix><n><suffix>" in `dir`, never replacing a
// file: on a clash the next value of `n` is taken. Returns the path, with
// `n` moved past the name used.
std::optional<std::filesystem::path> write_new_file(const std::filesystem::path& dir, std::string_view prefix,
                                                    uint64_t& n, std::string_view suffix,
                                                    std::string_view bytes);

}  // namespace mirvane::core
