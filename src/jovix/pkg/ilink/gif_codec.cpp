// GIF through giflib: the first frame only, read record by record so that
// later frames are never decoded. Sizes are checked on the screen descriptor
// and on the frame's descriptor before its pixels are read.
#include "jovix/pkg/ilink/image_codec.h"

#include <gif_lib.h>

#include <fmt/format.h>

#include <cstring>
#include <memory>
#include <vector>

namespace jovix::ilink {

using mirvane::base::Error;
using mirvane::base::Result;

namespace {

// The byte cursor behind giflib's reads: data is borrowed from the caller, and at is the offset of
// the next unread byte, which stays at or below data.size().
struct Source {
  std::string_view data;
  size_t at = 0;
};

// giflib's read callback. Near the end it returns fewer bytes than asked, and 0 once nothing is
// left, so giflib sees truncated input as a read error: with 10 bytes, at = 8 and n = 5 it copies
// 2.
int read_from(GifFileType* gif, GifByteType* buf, int n) {
  auto* src = static_cast<Source*>(gif->UserData);
  size_t take = std::min(static_cast<size_t>(n), src->data.size() - src->at);
  std::memcpy(buf, src->data.data() + src->at, take);
  src->at += take;
  return static_cast<int>(take);
}

struct GifClose {
  void operator()(GifFileType* gif) const {
    int err = 0;
    DGifCloseFile(gif, &err);
  }
};

// GifErrorString gives null for a code it does not know, hence the fallback text.
Error gif_error(int code) {
  const char* text = GifErrorString(code);
  return Error(fmt::format("gif: {}", text != nullptr ? text : "decoding failed"));
}

}  // namespace

Result<Picture> decode_gif(std::string_view data, uint64_t max_pixels) {
  // Declared before gif so that it outlives the handle, whose UserData points to it.
  Source src{data};
  int err = 0;
  std::unique_ptr<GifFileType, GifClose> gif(DGifOpen(&src, read_from, &err));
  if (!gif) return gif_error(err);
  // A negative screen size becomes 0 and is refused as empty; cast directly, it would turn into a
  // huge unsigned number.
  MIRVANE_TRY_STATUS(check_picture_size(static_cast<uint64_t>(std::max(gif->SWidth, 0)),
                                        static_cast<uint64_t>(std::max(gif->SHeight, 0)),
                                        max_pixels));
  // NO_TRANSPARENT_COLOR is -1, which no pixel index equals, so a file without a graphics control
  // block gives opaque pixels.
  int transparent = NO_TRANSPARENT_COLOR;
  while (true) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) return gif_error(gif->Error);
    if (type == TERMINATE_RECORD_TYPE) return Error("gif: no frame");
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif.get(), &code, &ext) == GIF_ERROR) return gif_error(gif->Error);
      if (code == GRAPHICS_EXT_FUNC_CODE && ext != nullptr) {
        GraphicsControlBlock gcb{};
        // ext[0] is the block's length and the payload starts at ext + 1. A block that giflib
        // rejects leaves the earlier value in place.
        if (DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
      }
      // The remaining sub-blocks have to be drained up to the null end mark, or the next record
      // type would be read from the middle of the extension.
      while (ext != nullptr)
        if (DGifGetExtensionNext(gif.get(), &ext) == GIF_ERROR) return gif_error(gif->Error);
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif.get()) == GIF_ERROR) return gif_error(gif->Error);
    const GifImageDesc& desc = gif->Image;
    if (desc.Width <= 0 || desc.Height <= 0) return Error("gif: empty frame");
    // The frame has its own size, independent of the screen's, and that size sets the allocations
    // below.
    MIRVANE_TRY_STATUS(check_picture_size(static_cast<uint64_t>(desc.Width),
                                          static_cast<uint64_t>(desc.Height), max_pixels));
    // A frame's own color table takes precedence over the screen's.
    const ColorMapObject* map = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;
    if (map == nullptr) return Error("gif: no color table");

    const auto w = static_cast<size_t>(desc.Width);
    const auto h = static_cast<size_t>(desc.Height);
    std::vector<GifPixelType> indices(w * h);
    if (desc.Interlace) {
      // Interlaced rows arrive in four passes. For h = 12 they are 0, 8; then 4; then 2, 6, 10;
      // then the odd rows.
      static constexpr size_t kStart[] = {0, 4, 2, 1};
      static constexpr size_t kStep[] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass)
        for (size_t y = kStart[pass]; y < h; y += kStep[pass])
          if (DGifGetLine(gif.get(), indices.data() + y * w, desc.Width) == GIF_ERROR)
            return gif_error(gif->Error);
    } else {
      for (size_t y = 0; y < h; ++y)
        if (DGifGetLine(gif.get(), indices.data() + y * w, desc.Width) == GIF_ERROR)
          return gif_error(gif->Error);
    }

    Picture p;
    p.width = desc.Width;
    p.height = desc.Height;
    p.rgba.resize(w * h * 4);
    for (size_t i = 0; i < w * h; ++i) {
      const int index = indices[i];
      uint8_t* px = p.rgba.data() + i * 4;
      // Tested before the range check, so a transparent index may lie outside the table: with 4
      // colors, index 5 fails unless 5 is the transparent one.
      if (index == transparent) {
        px[0] = px[1] = px[2] = px[3] = 0;
        continue;
      }
      if (index >= map->ColorCount) return Error("gif: pixel outside the color table");
      const GifColorType& c = map->Colors[index];
      px[0] = c.Red;
      px[1] = c.Green;
      px[2] = c.Blue;
      px[3] = 255;
    }
    return p;
  }
}

}  // namespace jovix::ilink
