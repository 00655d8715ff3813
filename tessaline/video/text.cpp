/*
 * Measures and draws UTF-8 text with FreeType, using two built-in faces and, for characters they
 * lack, two optional fallback faces read from a folder. face() picks a face and glyph for each
 * character, and measuring and drawing both take their steps from advances(), so drawn text is as
 * wide as width() and fit() reported. Measuring loads glyphs into the face's one shared slot even
 * in const methods, so a Fonts must not be used from two threads at once.
 */
#include "tessaline/video/text.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/file_io.hpp"
#include "tessaline/text/utf8_text.hpp"

namespace tessaline::video::fonts_data {
// Font files built into the program. The sizes are separate because sizeof cannot be used on an
// array declared without a length.
extern const unsigned char manrope_semibold[];
extern const std::size_t manrope_semibold_size;
extern const unsigned char manrope_extrabold[];
extern const std::size_t manrope_extrabold_size;
}  // namespace tessaline::video::fonts_data

namespace tessaline::video::text {

// `ft` stays null when FreeType cannot start; Face::make then returns no face and the destructor
// does nothing.
struct Fonts::Library {
  FT_Library ft = nullptr;
  Library() { FT_Init_FreeType(&ft); }
  ~Library() {
    if (ft) FT_Done_FreeType(ft);
  }
};

// One open FreeType face, together with its file bytes when they are not built in. It has to be
// closed before the library it came from.
class Face {
 public:
  // `bytes` must outlive the face (built-in data, or the vector kept here).
  static std::shared_ptr<Face> make(FT_Library ft, std::vector<std::uint8_t> owned, const unsigned char* data,
                                    std::size_t size) {
    auto f = std::shared_ptr<Face>(new Face());
    f->owned_ = std::move(owned);
    // Bytes handed over in `owned` take the place of `data` and `size`. The pointer is taken after
    // the move, from the vector the face keeps, because FreeType reads from that memory without
    // copying it.
    if (!f->owned_.empty()) {
      data = f->owned_.data();
      size = f->owned_.size();
    }
    if (!ft || FT_New_Memory_Face(ft, data, static_cast<FT_Long>(size), 0, &f->face_) != 0) return nullptr;
    // Fonts holding only bitmaps are refused: the advances are in font units and drawing needs
    // outlines.
    if (!FT_IS_SCALABLE(f->face_)) return nullptr;
    return f;
  }
  // The body runs before `owned_` is freed, so the face is closed while its bytes still exist.
  ~Face() {
    if (face_) FT_Done_Face(face_);
  }
  unsigned glyph(char32_t c) const { return FT_Get_Char_Index(face_, c); }
  double units_per_em() const { return face_->units_per_EM ? face_->units_per_EM : 1000.0; }
  // In unscaled font units; advances() turns it into pixels. A glyph that cannot be loaded counts
  // as having no width.
  double advance(unsigned g) const {
    if (FT_Load_Glyph(face_, g, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) != 0) return 0.0;
    return static_cast<double>(face_->glyph->metrics.horiAdvance);
  }
  FT_Face get() const { return face_; }

 private:
  Face() = default;
  FT_Face face_ = nullptr;
  std::vector<std::uint8_t> owned_;
};

namespace {

std::string utf8_of(const std::vector<char32_t>& cps, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) append_utf8(out, cps[i]);
  return out;
}

}  // namespace

Fonts::Fonts(const std::filesystem::path& fallback_folder) : library_(std::make_unique<Library>()) {
  // Slots 0 and 1 hold the two built-in weights, and slots 2 and 3 the fallback of the same
  // weight, hence the `+ 2` elsewhere.
  faces_[0] = Face::make(library_->ft, {}, fonts_data::manrope_semibold, fonts_data::manrope_semibold_size);
  faces_[1] = Face::make(library_->ft, {}, fonts_data::manrope_extrabold, fonts_data::manrope_extrabold_size);
  const char* names[2] = {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf"};
  for (std::size_t i = 0; i < 2; ++i) {
    auto bytes = platform::read_all(fallback_folder / names[i]);
    // An unreadable or empty file leaves its slot null, which has_fallback() reports and face()
    // allows for.
    if (!bytes || bytes->empty()) continue;
    std::vector<std::uint8_t> owned(bytes->size());
    std::memcpy(owned.data(), bytes->data(), bytes->size());
    faces_[i + 2] = Face::make(library_->ft, std::move(owned), nullptr, 0);
  }
}

Fonts::~Fonts() {
  for (auto& f : faces_) f.reset();  // before the library
}
Fonts::Fonts(Fonts&&) noexcept = default;
Fonts& Fonts::operator=(Fonts&&) noexcept = default;

bool Fonts::has_fallback(std::uint8_t weight) const { return faces_[(weight & 1) + 2] != nullptr; }

// Only the lowest bit of `weight` counts. The built-in face comes first, then the fallback, and
// glyph 0, the missing-glyph shape, when neither has the character. White space is not looked up
// in the fallback. The pointer is good only while that face stays loaded.
std::pair<const Face*, unsigned> Fonts::face(std::uint8_t weight, char32_t c) const {
  const Face* main = faces_[weight & 1].get();
  if (const unsigned g = main->glyph(c); g != 0) return {main, g};
  if (white_space(c)) return {main, 0};
  if (const Face* fb = faces_[(weight & 1) + 2].get())
    if (const unsigned g = fb->glyph(c); g != 0) return {fb, g};
  return {main, 0};
}

std::vector<Advance> Fonts::advances(std::string_view text, std::uint8_t weight, float size) const {
  std::vector<Advance> out;
  for (char32_t c : code_points(text)) {
    const auto [f, g] = face(weight, c);
    // Each step is rounded to a whole pixel: 567 units of 1000 at size 40 is 22.68, so 23.
    // Characters are measured singly, with no kerning between pairs.
    out.push_back({c, static_cast<float>(std::round(f->advance(g) * size / f->units_per_em()))});
  }
  return out;
}

float Fonts::width(std::string_view text, std::uint8_t weight, float size) const {
  float w = 0.0f;
  for (const Advance& a : advances(text, weight, size)) w += a.advance;
  return w;
}

std::pair<std::string, float> Fonts::fit(std::string_view text, std::uint8_t weight, float largest, float smallest,
                                         float width_limit) const {
  // The size goes down in steps of 2 until the text fits: from 48 to 40 it tries 48, 46, 44, 42
  // and 40. Only then is the text cut.
  float s = largest;
  while (s > smallest && width(text, weight, s) > width_limit) s -= 2.0f;
  if (width(text, weight, s) <= width_limit) return {std::string(text), s};
  const std::vector<char32_t> cps = code_points(text);
  std::size_t keep = 0;
  // Tries the longest beginning first, so the first that fits with the ellipsis is the one kept.
  // If none fits, `keep` stays 0 and the ellipsis stands alone, even if it is itself too wide.
  for (std::size_t i = cps.size(); i >= 1; --i) {
    if (width(utf8_of(cps, i) + "\u2026", weight, s) <= width_limit) {
      keep = i;
      break;
    }
  }
  while (keep > 0 && white_space(cps[keep - 1])) --keep;
  return {utf8_of(cps, keep) + "\u2026", s};
}

void Fonts::draw(std::span<std::uint8_t> pixels, unsigned width_px, std::string_view text, std::uint8_t weight,
                 float size, float x, float y, bool centred, Rgb colour) const {
  if (width_px == 0) return;
  // The buffer is RGB, 3 bytes a pixel with no padding between rows, so its height follows from
  // its length.
  const std::size_t height = pixels.size() / 3 / width_px;
  const std::vector<Advance> adv = advances(text, weight, size);
  if (adv.empty()) return;
  float total = 0.0f;
  for (const Advance& a : adv) total += a.advance;
  const long baseline = std::lround(y);
  // `x` is the middle of the text when centred and its left edge otherwise. A width of 201 centred
  // on 540 starts at 439.5, rounded to 440.
  double pen = centred ? static_cast<double>(std::lround(x - total * 0.5f)) : static_cast<double>(std::lround(x));
  for (const Advance& a : adv) {
    const auto [f, g] = face(weight, a.character);
    FT_Face ft = f->get();
    const double whole = std::floor(pen);
    // The size is in 64ths of a point, and at 72 dots an inch a point is a pixel, so 40 is passed
    // as 2560. It is set for each character because the face can change between them.
    if (FT_Set_Char_Size(ft, 0, static_cast<FT_F26Dot6>(std::lround(size * 64.0f)), 72, 72) == 0 &&
        FT_Load_Glyph(ft, g, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0 &&
        ft->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
      // The pen starts on a whole pixel and moves by whole advances, so this shift is zero; it
      // would count only if advances() stopped rounding.
      FT_Outline_Translate(&ft->glyph->outline, static_cast<FT_Pos>(std::lround((pen - whole) * 64.0)), 0);
      if (FT_Render_Glyph(ft->glyph, FT_RENDER_MODE_NORMAL) == 0) {
        const FT_Bitmap& bm = ft->glyph->bitmap;
        const long left = static_cast<long>(whole) + ft->glyph->bitmap_left;
        const long top = baseline - ft->glyph->bitmap_top;
        for (unsigned r = 0; r < bm.rows; ++r) {
          const long py = top + static_cast<long>(r);
          // Glyph pixels outside the picture are skipped one by one, so text may run over any
          // edge.
          if (py < 0 || py >= static_cast<long>(height)) continue;
          for (unsigned col = 0; col < bm.width; ++col) {
            const long px = left + static_cast<long>(col);
            if (px < 0 || px >= static_cast<long>(width_px)) continue;
            // Rows are `pitch` bytes apart, which can be more than the glyph's width.
            const unsigned char cover = bm.buffer[static_cast<long>(r) * bm.pitch + col];
            if (cover == 0) continue;
            // The coverage mixes the text colour into what is there: 200 over 100 at coverage 128
            // gives 100 + 100 * 0.502, rounded to 150.
            const double alpha = std::min(1.0, cover / 255.0);
            std::uint8_t* p = pixels.data() + (static_cast<std::size_t>(py) * width_px + static_cast<std::size_t>(px)) * 3;
            for (std::size_t c = 0; c < 3; ++c)
              p[c] = static_cast<std::uint8_t>(std::min(255.0, std::round((colour[c] - p[c]) * alpha + p[c])));
          }
        }
      }
    }
    // Moves on even when the glyph could not be drawn, so the rest of the text keeps its measured
    // place.
    pen += a.advance;
  }
}

}  // namespace tessaline::video::text
