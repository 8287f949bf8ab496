// JPEG through libjpeg(-turbo). The library reports errors by calling a
// handler that must not return; ours jumps back to the setjmp in the
// function that runs the library. Those functions hold no object with a
// destructor between setjmp and the library calls: what they fill lives in
// the caller's frame.
#include "jovix/pkg/ilink/image_codec.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

#include <fmt/format.h>

namespace jovix::ilink {

using mirvane::base::Error;
using mirvane::base::Result;

namespace {

// The error state of one library run. mgr has to stay the first member: the library sees just a
// pointer to it, and on_jpeg_error casts that pointer back to the whole struct.
struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  bool too_large;
};

// Formats the text before jumping, because the landing code destroys cinfo, which the message is
// built from.
[[noreturn]] void on_jpeg_error(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegError*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

void on_jpeg_message(j_common_ptr) {}  // warnings about damaged data stay quiet

// jpeg_std_error fills the whole handler table, so the two replacements have to come after it.
void init_error(JpegError& err) {
  jpeg_std_error(&err.mgr);
  err.mgr.error_exit = on_jpeg_error;
  err.mgr.output_message = on_jpeg_message;
  err.message[0] = '\0';
  err.too_large = false;
}

// The decoder's output, owned by the caller.
struct Decoded {
  // Set by the caller before the run; the other fields are results.
  uint64_t max_pixels;
  unsigned width;
  unsigned height;
  bool cmyk;
  bool inverted;  // Adobe CMYK stores inverted values
  // Null until the size check has passed. The caller frees it after success and failure alike.
  unsigned char* pixels;  // malloc'd, 4 bytes a pixel
};

// Returns false with `err` filled on failure.
bool run_decoder(const unsigned char* data, unsigned long size, Decoded& out, JpegError& err) {
  jpeg_decompress_struct cinfo;
  cinfo.err = &err.mgr;
  // Returns 0 when first called and 1 when on_jpeg_error jumps here. It has to come before the
  // library calls, since an error in one of them needs a valid jump target.
  if (setjmp(err.jump) != 0) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data, size);
  jpeg_save_markers(&cinfo, JPEG_APP0 + 14, 0xFFFF);
  jpeg_read_header(&cinfo, TRUE);
  out.width = cinfo.image_width;
  out.height = cinfo.image_height;
  // Placed between reading the header and starting decompression, so a refused size costs no pixel
  // buffer. Just a flag is recorded; decode_jpeg builds the message.
  if (!check_picture_size(out.width, out.height, out.max_pixels).ok()) {
    err.too_large = true;
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  // libjpeg turns YCCK into CMYK but neither of them into RGB, so these files come out as CMYK and
  // decode_jpeg does the last step. The others are written as RGBA directly, with alpha 255.
  out.cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  out.inverted = cinfo.saw_Adobe_marker != 0;
  cinfo.out_color_space = out.cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  jpeg_start_decompress(&cinfo);
  const size_t stride = static_cast<size_t>(out.width) * 4;
  out.pixels = static_cast<unsigned char*>(std::malloc(stride * out.height));
  if (out.pixels == nullptr) {
    jpeg_destroy_decompress(&cinfo);
    std::snprintf(err.message, sizeof err.message, "out of memory");
    return false;
  }
  while (cinfo.output_scanline < cinfo.output_height) {
    // output_scanline is advanced by the library as rows are delivered, so it gives both the row's
    // place and the end of the loop.
    JSAMPROW row = out.pixels + stride * cinfo.output_scanline;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

struct Encoded {
  unsigned char* bytes;  // malloc'd by the library
  unsigned long size;
};

bool run_encoder(const unsigned char* rgba, unsigned width, unsigned height, int quality,
                 Encoded& out, JpegError& err) {
  jpeg_compress_struct cinfo;
  cinfo.err = &err.mgr;
  if (setjmp(err.jump) != 0) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  // With a null buffer the library allocates its own and grows it as needed; the final address and
  // size are stored in out by jpeg_finish_compress.
  jpeg_mem_dest(&cinfo, &out.bytes, &out.size);
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = 4;
  // Four bytes a pixel with the fourth ignored, so RGBA rows can be passed without repacking.
  cinfo.in_color_space = JCS_EXT_RGBX;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  const size_t stride = static_cast<size_t>(width) * 4;
  while (cinfo.next_scanline < cinfo.image_height) {
    // The library's row type is not const, though compression just reads the rows.
    auto row = const_cast<JSAMPROW>(rgba + stride * cinfo.next_scanline);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

}  // namespace

Result<Picture> decode_jpeg(std::string_view data, uint64_t max_pixels) {
  JpegError err;
  init_error(err);
  Decoded out{max_pixels, 0, 0, false, false, nullptr};
  const bool ok = run_decoder(reinterpret_cast<const unsigned char*>(data.data()),
                              static_cast<unsigned long>(data.size()), out, err);
  if (!ok) {
    // Covers a failure in the middle of the rows; before the allocation the pointer is null and
    // free does nothing.
    std::free(out.pixels);
    // Runs the check again with the same numbers to get its error text.
    if (err.too_large) return check_picture_size(out.width, out.height, max_pixels).error();
    return Error(fmt::format("jpeg: {}", err.message));
  }
  Picture p;
  p.width = static_cast<int>(out.width);
  p.height = static_cast<int>(out.height);
  const size_t n = static_cast<size_t>(out.width) * out.height * 4;
  p.rgba.assign(out.pixels, out.pixels + n);
  std::free(out.pixels);
  if (out.cmyk) {
    for (size_t i = 0; i < n; i += 4) {
      unsigned c = p.rgba[i], m = p.rgba[i + 1], y = p.rgba[i + 2], k = p.rgba[i + 3];
      // Without the Adobe marker, 0 means no ink; flipping brings both kinds to the inverted form,
      // where 255 means no ink. Stored 255, 0, 0, 255 then gives red 255 * 255 / 255 = 255, and
      // green and blue 0.
      if (!out.inverted) {
        c = 255 - c;
        m = 255 - m;
        y = 255 - y;
        k = 255 - k;
      }
      // Stored (inverted) values: red = (255 - C) * (255 - K) / 255.
      p.rgba[i] = static_cast<uint8_t>(c * k / 255);
      p.rgba[i + 1] = static_cast<uint8_t>(m * k / 255);
      p.rgba[i + 2] = static_cast<uint8_t>(y * k / 255);
      p.rgba[i + 3] = 255;
    }
  }
  return p;
}

Result<std::string> encode_jpeg(const Picture& p, int quality) {
  // The encoder computes row addresses from width and height alone, so a shorter rgba would be
  // read past its end.
  if (p.width <= 0 || p.height <= 0 ||
      p.rgba.size() != static_cast<size_t>(p.width) * static_cast<size_t>(p.height) * 4)
    return Error("jpeg: malformed picture");
  JpegError err;
  init_error(err);
  Encoded out{nullptr, 0};
  const bool ok = run_encoder(p.rgba.data(), static_cast<unsigned>(p.width),
                              static_cast<unsigned>(p.height), quality, out, err);
  std::string bytes;
  if (ok) bytes.assign(reinterpret_cast<const char*>(out.bytes), out.size);
  std::free(out.bytes);
  if (!ok) return Error(fmt::format("jpeg: {}", err.message));
  return bytes;
}

}  // namespace jovix::ilink
