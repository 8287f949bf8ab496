// The pictures of project avatars, decoded once for the whole process: a
// stored PNG icon by its text, or the image found in a project's folder
// by the folder. Each key is searched and decoded at most once, on the
// blocking pool; every avatar that waits for it hears of it when it is
// ready. UI thread only.
#pragma once

#include <QImage>

#include <functional>
#include <optional>
#include <string>

namespace mirvane::desktop {

// The key's picture when it is decoded (a null image: none was found);
// none while it has not been.
std::optional<QImage> project_avatar_image(const std::string& key);

// Starts decoding `key` unless it is decoded or under way; `ready` runs on
// the UI thread once it is (at once when it already is).
void project_avatar_image_load(const std::string& key, std::function<void()> ready);

}  // namespace mirvane::desktop
