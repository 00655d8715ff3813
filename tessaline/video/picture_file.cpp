/*
 * Decodes PNG and JPEG bytes held in memory into premultiplied RGBA, and finds the EXIF
 * orientation by walking the raw file itself. Each decoder serves both a header-only pass, which
 * fills a Header and returns empty Pixels, and a whole decode. A fatal library error leaves by
 * longjmp to the setjmp in the decoder, which frees the library's structures and the heap-held
 * state and returns the message as the error. Pixels come out as stored: the orientation is
 * reported, not applied.
 */
#include "tessaline/video/picture_file.hpp"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <png.h>

namespace tessaline::video::picture_file {
namespace {

// Builds a number from 2 or 4 bytes in either byte order: 01 12 gives 274 big-endian and 4609
// little-endian. There is no bounds check here, so `at + width` must already lie within the span.
std::uint32_t get(std::span<const std::uint8_t> b, std::size_t at, std::size_t width, bool big) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < width; ++i) {
    const std::uint32_t byte = b[at + i];
    v |= big ? byte << (8 * (width - 1 - i)) : byte << (8 * i);
  }
  return v;
}

// The EXIF block of a JPEG (APP1 "Exif\0\0") or of a PNG ("eXIf" chunk), or nothing.
std::span<const std::uint8_t> exif_block(std::span<const std::uint8_t> f, bool png) {
  if (png) {
    std::size_t at = 8;
    // A chunk takes 12 bytes besides its data: length, type and checksum. The size is tested first
    // because `f.size() - 12` would wrap round on a shorter file.
    while (f.size() >= 12 && at <= f.size() - 12) {
      const std::uint32_t len = get(f, at, 4, true);
      if (len > f.size() - at - 12) return {};
      if (std::memcmp(f.data() + at + 4, "eXIf", 4) == 0) return f.subspan(at + 8, len);
      // The search ends at the first image data, so an eXIf chunk placed after it counts as
      // absent.
      if (std::memcmp(f.data() + at + 4, "IDAT", 4) == 0) return {};
      at += 12 + len;
    }
    return {};
  }
  std::size_t at = 2;
  while (f.size() >= 4 && at <= f.size() - 4 && f[at] == 0xFF) {
    const std::uint8_t marker = f[at + 1];
    if (marker == 0xDA || marker == 0xD9) return {};  // the picture data starts: no EXIF before it
    const std::uint32_t len = get(f, at + 2, 2, true);
    // The length counts its own two bytes but not the marker, so less than 2 means damage. The
    // second test keeps the segment, and the step to the next one, inside the file.
    if (len < 2 || len > f.size() - at - 2) return {};
    // Eight bytes cover the length field and the six-byte signature, so the comparison stays
    // within the segment. With len 100 the block is the 92 bytes from at + 10. An APP1 segment
    // with another signature is passed over.
    if (marker == 0xE1 && len >= 8 && std::memcmp(f.data() + at + 4, "Exif\0\0", 6) == 0)
      return f.subspan(at + 10, len - 8);
    at += 2 + len;
  }
  return {};
}

// libpng reads from memory.
struct PngSource {
  std::span<const std::uint8_t> bytes;
  std::size_t at = 0;
};

// Hands libpng the next n bytes. `at` never passes the end, so the subtraction cannot wrap, and
// png_error does not return, so a short file never reaches the copy.
void png_read(png_structp png, png_bytep out, png_size_t n) {
  auto* src = static_cast<PngSource*>(png_get_io_ptr(png));
  if (n > src->bytes.size() - src->at) png_error(png, "the file ends early");
  std::memcpy(out, src->bytes.data() + src->at, n);
  src->at += n;
}

// Must not return to libpng. The text goes into PngState::error, the pointer given when the read
// struct was created, before the jump discards the frames in between.
void png_failed(png_structp png, png_const_charp message) {
  auto* text = static_cast<std::string*>(png_get_error_ptr(png));
  *text = message ? message : "damaged";
  png_longjmp(png, 1);
}
void png_quiet(png_structp, png_const_charp) {}

// One decode, header only or whole. What changes after setjmp lives behind a pointer set before
// it, so that nothing is left indeterminate by a longjmp.
struct PngState {
  std::string error = "damaged";
  PngSource src{};
  Pixels out;
  std::vector<png_bytep> rows;
};

std::expected<Pixels, std::string> png_decode(std::span<const std::uint8_t> file, bool whole, Header* head) {
  auto* const st = new PngState{};
  st->src = PngSource{file, 0};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &st->error, png_failed, png_quiet);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_read_struct(png ? &png : nullptr, nullptr, nullptr);
    delete st;
    return std::unexpected(std::string("out of memory"));
  }
  // Zero on the first pass, non-zero when png_failed jumps back. The message is moved out before
  // the state that holds it is deleted.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::string error = std::move(st->error);
    delete st;
    return std::unexpected(error);
  }
  png_set_read_fn(png, &st->src, png_read);
  // A picture wider or higher than 20,000 pixels fails in png_read_info and comes back as an
  // ordinary error, before any pixel memory is taken.
  png_set_user_limits(png, 20000, 20000);
  png_read_info(png, info);
  const unsigned w = png_get_image_width(png, info), h = png_get_image_height(png, info);
  if (head) {
    head->width = w;
    head->height = h;
  }
  if (whole) {
    // These transforms bring palette, grey, 16-bit and alpha-less pictures alike to 8-bit RGBA,
    // the 4 bytes a pixel that the buffer below is sized for. They take effect through
    // png_read_update_info, so they must come before it.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    st->out.width = w;
    st->out.height = h;
    st->out.rgba.resize(std::size_t{w} * h * 4);
    st->rows.resize(h);
    for (unsigned y = 0; y < h; ++y) st->rows[y] = st->out.rgba.data() + std::size_t{y} * w * 4;
    png_read_image(png, st->rows.data());
  }
  png_destroy_read_struct(&png, &info, nullptr);
  Pixels out = std::move(st->out);
  delete st;
  if (whole) {
    // Colours are multiplied by alpha with rounding: 200 at alpha 128 gives (25600 + 127) / 255 =
    // 100. Alpha 255 leaves a colour unchanged and alpha 0 makes it 0.
    for (std::size_t i = 0; i < out.rgba.size(); i += 4) {
      const unsigned a = out.rgba[i + 3];
      for (std::size_t c = 0; c < 3; ++c)
        out.rgba[i + c] = static_cast<std::uint8_t>((out.rgba[i + c] * a + 127) / 255);
    }
  }
  return out;
}

// `mgr` must stay the first member: libjpeg knows only a pointer to it, and jpeg_failed casts that
// pointer back to the whole struct.
struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char text[JMSG_LENGTH_MAX];
};

void jpeg_failed(j_common_ptr cinfo) {
  auto* e = reinterpret_cast<JpegError*>(cinfo->err);
  e->mgr.format_message(cinfo, e->text);
  std::longjmp(e->jump, 1);
}
// Warnings are dropped, so a slightly damaged JPEG still decodes to whatever libjpeg can recover.
void jpeg_quiet(j_common_ptr, int) {}

std::expected<Pixels, std::string> jpeg_decode(std::span<const std::uint8_t> file, bool whole, Header* head,
                                               unsigned min_w, unsigned min_h) {
  jpeg_decompress_struct cinfo{};
  JpegError err{};
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpeg_failed;
  err.mgr.emit_message = jpeg_quiet;
  Pixels* out = new Pixels();  // outlives a longjmp without needing its destructor run
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    delete out;
    return std::unexpected(std::string(err.text));
  }
  // Comes after setjmp because creation can itself fail. `cinfo` starts zeroed, so the destroy
  // call on that path finds no memory manager to free.
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
  jpeg_read_header(&cinfo, TRUE);
  if (head) {
    head->width = cinfo.image_width;
    head->height = cinfo.image_height;
  }
  if (whole) {
    // This output format fills alpha with 255, so the pixels count as premultiplied without a
    // further pass.
    cinfo.out_color_space = JCS_EXT_RGBA;
    cinfo.scale_num = 1;
    cinfo.scale_denom = 1;
    // The strongest reduction is tried first, with sides rounded up. For 4000 x 3000 and a minimum
    // of 900 x 600, 1/8 gives 500 x 375, too small, and 1/4 gives 1000 x 750 and is taken.
    for (unsigned d : {8u, 4u, 2u}) {
      if ((cinfo.image_width + d - 1) / d >= min_w && (cinfo.image_height + d - 1) / d >= min_h) {
        cinfo.scale_denom = d;
        break;
      }
    }
    cinfo.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&cinfo);
    out->width = cinfo.output_width;
    out->height = cinfo.output_height;
    out->rgba.resize(std::size_t{out->width} * out->height * 4);
    while (cinfo.output_scanline < cinfo.output_height) {
      JSAMPROW row = out->rgba.data() + std::size_t{cinfo.output_scanline} * out->width * 4;
      jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
  }
  jpeg_destroy_decompress(&cinfo);
  Pixels result = std::move(*out);
  delete out;
  return result;
}

}  // namespace

// Reads the byte order mark, the number 42 and the offset of the first directory, then walks its
// 12-byte entries, which follow a two-byte count. A value outside 1 to 8 is returned as found;
// header() turns it into 1.
std::uint16_t tiff_orientation(std::span<const std::uint8_t> t) {
  if (t.size() < 8) return 0;
  bool big;
  if (t[0] == 'M' && t[1] == 'M') big = true;
  else if (t[0] == 'I' && t[1] == 'I') big = false;
  else return 0;
  if (get(t, 2, 2, big) != 42) return 0;
  const std::uint32_t ifd = get(t, 4, 4, big);
  if (ifd > t.size() - 2) return 0;
  const std::uint32_t count = get(t, ifd, 2, big);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t at = ifd + 2 + std::size_t{i} * 12;
    if (at > t.size() - 12) return 0;
    // Tag 274, type SHORT (3), one value, kept in the first two bytes of the value field.
    if (get(t, at, 2, big) == 274)
      return get(t, at + 2, 2, big) == 3 ? static_cast<std::uint16_t>(get(t, at + 8, 2, big)) : 0;
  }
  return 0;
}

std::expected<Header, std::string> header(std::span<const std::uint8_t> file, bool png) {
  Header h;
  auto r = png ? png_decode(file, false, &h) : jpeg_decode(file, false, &h, 0, 0);
  if (!r) return std::unexpected(r.error());
  const std::uint16_t o = tiff_orientation(exif_block(file, png));
  h.exif_orientation = o >= 1 && o <= 8 ? o : 1;
  return h;
}

std::expected<Pixels, std::string> decode(std::span<const std::uint8_t> file, bool png, unsigned min_width,
                                          unsigned min_height) {
  return png ? png_decode(file, true, nullptr) : jpeg_decode(file, true, nullptr, min_width, min_height);
}

}  // namespace tessaline::video::picture_file
