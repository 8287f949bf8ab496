/*
 * Converts a dragged file's fields to a JSON body and back through one private struct, whose
 * layout both directions share, so the keys written are the keys read.
 */
#include "desktop/kit/dragged_file_mime.h"

#include "base/codec/codec.h"

#include <QMimeData>

#include <string_view>

namespace mirvane::desktop {
namespace {

struct Body {
  std::filesystem::path path;
  std::optional<std::string> device;
  std::string name;
  static constexpr auto codec_layout() {
    using namespace base::codec;
    return record("DraggedFile", required("path", &Body::path), optional("device", &Body::device),
                  required("name", &Body::name));
  }
};

}  // namespace

QByteArray dragged_file_body(const DraggedFileBody& file) {
  // A failed encoding comes out as an empty array, so the caller gets no error object.
  const base::Result<std::string> json = base::codec::to_json(Body{file.path, file.device, file.name});
  if (!json.ok()) return {};
  return QByteArray::fromStdString(*json);
}

std::optional<DraggedFileBody> dragged_file_of(const QMimeData& mime) {
  if (!mime.hasFormat(kDraggedFileMime)) return std::nullopt;
  const QByteArray data = mime.data(kDraggedFileMime);
  // The view borrows the bytes of `data`, which therefore has to stay a named local until decoding
  // is done.
  base::Result<Body> body =
      base::codec::from_json<Body>(std::string_view(data.constData(), static_cast<size_t>(data.size())));
  if (!body.ok()) return std::nullopt;
  return DraggedFileBody{std::move(body->path), std::move(body->device), std::move(body->name)};
}

}  // namespace mirvane::desktop
