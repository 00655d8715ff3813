/*
 * Puts one of two embedded pictures into an area, cropped to fill it without distortion. The first
 * draw in a window decodes the PNG, shrinks it to the renderer's texture limit and uploads it
 * through the Backend found in ImGui's UserData; later draws read the texture and its size back
 * from the window's ImGui storage. A failure is remembered there too, and the caller is told so
 * that it can show something else. Drawing therefore has to happen inside an ImGui window, with
 * UserData already set for the first draw.
 */
#include "tessaline/live/gui/sound_picture.hpp"

#include <GL/gl.h>
#include <stb_image.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

#include "tessaline/live/gui/gui.hpp"
#include "tessaline/live/gui/screen_colours.hpp"
#include "tessaline/live/gui/widgets.hpp"

namespace tessaline::live::gui {

namespace assets {
// The extern matters: a const at namespace scope is otherwise private to its own source file in
// C++, and these would not link.
extern const unsigned char sound_hidden_png[];
extern const std::size_t sound_hidden_png_size;
extern const unsigned char sound_mix_png[];
extern const std::size_t sound_mix_png_size;
}  // namespace assets

// Reads the header first, so that 16-bit, grey and grey-alpha pictures are turned down before any
// pixels are decoded. The final 4 makes stb_image deliver RGBA whatever the source has, which is
// why the copy counts four bytes a pixel.
std::optional<Pixels> decode_picture(std::span<const unsigned char> png) {
  const int size = static_cast<int>(std::min<std::size_t>(png.size(), INT32_MAX));
  int w = 0, h = 0, channels = 0;
  if (!stbi_info_from_memory(png.data(), size, &w, &h, &channels)) return std::nullopt;
  if (stbi_is_16_bit_from_memory(png.data(), size) || (channels != 3 && channels != 4)) return std::nullopt;
  unsigned char* data = stbi_load_from_memory(png.data(), size, &w, &h, &channels, 4);
  if (!data) return std::nullopt;
  Pixels p{w, h, std::vector<unsigned char>(data, data + static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4)};
  stbi_image_free(data);
  return p;
}

// Adding l - 1 before the division rounds up: a side of 2079 with a limit of 1024 gives 3102 /
// 1024 = 3, so 693 pixels, where rounding down would leave 1039, still too many.
int shrink_factor(int width, int height, int limit) {
  const int l = std::max(limit, 256);
  const int side = std::max(width, height);
  return std::max(1, (side + l - 1) / l);
}

Pixels shrunk(const Pixels& p, int factor) {
  if (factor <= 1) return p;
  Pixels out{p.width / factor, p.height / factor, {}};
  out.rgba.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height) * 4);
  const auto at = [&](int x, int y, int c) {
    return p.rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(p.width) + static_cast<std::size_t>(x)) * 4 +
                  static_cast<std::size_t>(c)];
  };
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      for (int c = 0; c < 4; ++c) {
        // At most 255 × factor², which fits 32 bits up to a factor of 4104.
        unsigned sum = 0;
        for (int j = 0; j < factor; ++j) {
          for (int i = 0; i < factor; ++i) sum += at(x * factor + i, y * factor + j, c);
        }
        out.rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(out.width) + static_cast<std::size_t>(x)) * 4 +
                 static_cast<std::size_t>(c)] = static_cast<unsigned char>(sum / static_cast<unsigned>(factor * factor));
      }
    }
  }
  return out;
}

// Scales by the larger of the two ratios, so one side fits exactly and the other overhangs and is
// cut. A 200 x 100 picture in a 200 x 50 area has scale 1 and fy 0.5, and shows v from 0.1 to 0.6.
// The negated comparisons turn away NaN sizes as well.
std::optional<Cover> cover(float area_width, float area_height, int picture_width, int picture_height) {
  if (!(area_width > 0) || !(area_height > 0) || picture_width <= 0 || picture_height <= 0) return std::nullopt;
  const float pw = static_cast<float>(picture_width), ph = static_cast<float>(picture_height);
  const float s = std::max(area_width / pw, area_height / ph);
  const float fx = std::min(area_width / (pw * s), 1.0f);
  const float fy = std::min(area_height / (ph * s), 1.0f);
  const ImVec2 uv0{(1 - fx) * 0.5f, (1 - fy) * 0.2f};
  return Cover{uv0, {uv0.x + fx, uv0.y + fy}};
}

std::span<const unsigned char> sound_picture_png(int which) {
  if (which == 0) return {assets::sound_hidden_png, assets::sound_hidden_png_size};
  return {assets::sound_mix_png, assets::sound_mix_png_size};
}

int texture_limit() {
  // ImGui_ImplOpenGL3_Init names the renderer: only then is an OpenGL context current here.
  if (ImGui::GetIO().BackendRendererName == nullptr) return 16384;
  // Stays 0 if OpenGL writes nothing, and the fallback below then applies.
  GLint limit = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limit);
  return limit > 0 ? limit : 16384;
}

namespace {

struct Kept {
  ImTextureID texture = nullptr;
  int width = 0;
  int height = 0;
  bool missing = false;
};

// The window's picture `which`, made on first use: kept in the window's storage, so once per
// window and never again after a failure.
Kept picture(int which) {
  // Both the storage and the ids depend on the current window and ID stack. Calling this under
  // another pushed ID would miss the kept texture and make a second one.
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const std::string name = "level picture " + std::to_string(which);
  const ImGuiID id = ImGui::GetID(name.c_str());
  const ImGuiID tried = ImGui::GetID((name + " tried").c_str());
  // The size sits under the two ids after the texture's. Keys never set read as null and 0.
  Kept k{storage->GetVoidPtr(id), storage->GetInt(id + 1), storage->GetInt(id + 2), false};
  if (storage->GetBool(tried)) {
    k.missing = k.texture == nullptr;
    return k;
  }
  // Set before the work, so that each failing return below leaves it behind and the decoding is
  // not repeated every frame.
  storage->SetBool(tried, true);
  const std::span<const unsigned char> png = sound_picture_png(which);
  const auto* backend = static_cast<const Backend*>(ImGui::GetIO().UserData);
  auto decoded = decode_picture(png);
  if (!decoded || !backend || !backend->texture) return {nullptr, 0, 0, true};
  const Pixels p = shrunk(*decoded, shrink_factor(decoded->width, decoded->height, texture_limit()));
  k.texture = backend->texture(p.width, p.height, p.rgba.data());
  k.width = p.width;
  k.height = p.height;
  k.missing = k.texture == nullptr;
  storage->SetVoidPtr(id, k.texture);
  storage->SetInt(id + 1, k.width);
  storage->SetInt(id + 2, k.height);
  return k;
}

}  // namespace

// True means the picture exists, even when the area is too small to draw in; false alone asks the
// caller for its fallback.
bool draw_sound_picture(int which, const Rect& area) {
  const Kept k = picture(which);
  if (k.missing) return false;
  const auto c = cover(area.width(), area.height(), k.width, k.height);
  if (!c) return true;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddImageRounded(k.texture, {area.left, area.top}, {area.right, area.bottom}, c->uv0, c->uv1, IM_COL32_WHITE, 6.0f);
  dl->AddRect({area.left, area.top}, {area.right, area.bottom}, paint(colours::outline), 6.0f, 0, 1.5f);
  return true;
}

}  // namespace tessaline::live::gui
