/*
 * Loads avatar pictures on a worker and keeps them decoded by key for the life of the process. The
 * first request for a key starts the job, later ones join its waiting list, and the answer stores
 * the picture and then tells them. The maps have no lock: the answer is queued to the
 * application's thread, so callers belong on that thread too.
 */
#include "desktop/projects/project_avatar_images.h"

#include "core/model/images/project_icon_files.h"
#include "desktop/projects/avatars.h"
#include "desktop/service/blocking_job.h"

#include <QCoreApplication>

#include <filesystem>
#include <map>
#include <vector>

namespace mirvane::desktop {

namespace {

struct AvatarImages {
  std::map<std::string, QImage> decoded;
  // The avatars waiting for a key under way.
  std::map<std::string, std::vector<std::function<void()>>> waiting;
};

// Never destroyed: pictures may still be asked for while the process ends.
AvatarImages& images() {
  static auto& kept = *new AvatarImages;
  return kept;
}

// PNG bytes of the key's image; empty for none.
std::string image_bytes(const std::string& key) {
  if (key.starts_with("png:")) return project_icon_png_bytes(std::string_view(key).substr(4)).value_or("");
  // Other keys lose their first seven characters and the rest is a folder path; substr throws on a
  // shorter key.
  return core::project_icon_png_from_folder(std::filesystem::path(key.substr(7))).value_or("");
}

}  // namespace

// None means not loaded yet; a null QImage means loaded without a usable picture.
std::optional<QImage> project_avatar_image(const std::string& key) {
  const auto& decoded = images().decoded;
  auto it = decoded.find(key);
  if (it == decoded.end()) return std::nullopt;
  return it->second;
}

void project_avatar_image_load(const std::string& key, std::function<void()> ready) {
  AvatarImages& all = images();
  if (all.decoded.contains(key)) {
    if (ready) ready();
    return;
  }
  auto [waiting, first] = all.waiting.try_emplace(key);
  if (ready) waiting->second.push_back(std::move(ready));
  if (!first) return;
  const Post post = [](std::function<void()> f) {
    if (QCoreApplication* app = QCoreApplication::instance())
      QMetaObject::invokeMethod(app, std::move(f), Qt::QueuedConnection);
  };
  run_blocking<std::string>(
      blocking_pool_runner(), post, [key]() -> base::Result<std::string> { return image_bytes(key); },
      [key](base::Result<std::string> bytes) {
        QImage image;
        if (bytes.ok() && !bytes->empty())
          image.loadFromData(reinterpret_cast<const uchar*>(bytes->data()), static_cast<int>(bytes->size()), "PNG");
        AvatarImages& all = images();
        // Failures are stored too, as a null image, so they are not tried again. Storing comes
        // before telling, so a callback can already read the picture.
        all.decoded[key] = image;
        auto node = all.waiting.extract(key);
        if (node.empty()) return;
        for (auto& tell : node.mapped()) tell();
      });
}

}  // namespace mirvane::desktop
