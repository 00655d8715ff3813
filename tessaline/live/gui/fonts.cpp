// The faces baked into the current context's atlas.
#include "tessaline/live/gui/fonts.hpp"

#include <array>
#include <cstddef>
#include <map>

#include <imgui_internal.h>

namespace tessaline::live::gui {

namespace assets {
extern const unsigned char mono_regular[];
extern const std::size_t mono_regular_size;
extern const unsigned char word_regular[];
extern const std::size_t word_regular_size;
extern const unsigned char strong_semibold[];
extern const std::size_t strong_semibold_size;
}  // namespace assets

namespace {

// The sizes each family is baked at, in points: the common 13 and one for large titles.
constexpr std::array<float, 2> kBakedSizes{13.0f, 20.0f};
constexpr std::size_t kFamilies = 3;

// Latin with its extensions, dashes, quotes and the ellipsis, arrows, the minus sign and the
// geometric shapes the screens use as marks.
constexpr ImWchar kRanges[] = {0x0020, 0x017F, 0x2010, 0x203A, 0x2190, 0x21FF, 0x2212, 0x2212,
                               0x25A0, 0x25FF, 0x2600, 0x2606, 0};

struct Face {
  const unsigned char* data;
  std::size_t size;
};

Face face_of(Family family) {
  switch (family) {
    case Family::Monospace: return {assets::mono_regular, assets::mono_regular_size};
    case Family::Strong: return {assets::strong_semibold, assets::strong_semibold_size};
    case Family::Proportional: break;
  }
  return {assets::word_regular, assets::word_regular_size};
}

using Table = std::array<std::array<ImFont*, kBakedSizes.size()>, kFamilies>;

// One table per atlas (tests make several contexts, each with its own).
std::map<const ImFontAtlas*, Table>& tables() {
  static std::map<const ImFontAtlas*, Table> t;
  return t;
}

void add_face(ImFontAtlas& atlas, Face face, float pixels, bool merge) {
  ImFontConfig config;
  config.FontDataOwnedByAtlas = false;  // the bytes are the program's own, never freed
  config.MergeMode = merge;
  config.OversampleH = 2;
  config.OversampleV = 1;
  config.PixelSnapH = false;
  // The atlas never writes into the data it does not own.
  atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(face.data), static_cast<int>(face.size), pixels, &config,
                             kRanges);
}

}  // namespace

void build_fonts(float scale) {
  ImGuiIO& io = ImGui::GetIO();
  ImFontAtlas& atlas = *io.Fonts;
  atlas.Clear();
  Table table{};
  // The proportional face at 13 first: the toolkit's default font.
  for (std::size_t s = 0; s < kBakedSizes.size(); ++s) {
    for (const Family family : {Family::Proportional, Family::Monospace, Family::Strong}) {
      const float pixels = kBakedSizes[s] * scale;
      add_face(atlas, face_of(family), pixels, false);
      ImFont* font = atlas.Fonts.back();
      // Characters the face lacks come from the other one: the proportional faces fall back on
      // the monospace one and it on the proportional one.
      add_face(atlas, face_of(family == Family::Monospace ? Family::Proportional : Family::Monospace), pixels, true);
      table[static_cast<std::size_t>(family)][s] = font;
    }
  }
  atlas.Build();
  const bool first = !tables().contains(&atlas);
  tables()[&atlas] = table;
  if (first) {
    // Forgotten with the context that owns the atlas.
    ImGuiContextHook hook;
    hook.Type = ImGuiContextHookType_Shutdown;
    hook.Callback = [](ImGuiContext*, ImGuiContextHook* h) { tables().erase(static_cast<ImFontAtlas*>(h->UserData)); };
    hook.UserData = &atlas;
    ImGui::AddContextHook(ImGui::GetCurrentContext(), &hook);
  }
  io.FontDefault = table[0][0];
  // Fonts are baked in pixels; the toolkit lays out in points.
  io.FontGlobalScale = 1.0f / scale;
}

ImFont* im_font(const Font& font) {
  const auto& table = tables().at(ImGui::GetIO().Fonts);
  const auto& sizes = table[static_cast<std::size_t>(font.family)];
  for (std::size_t s = 0; s < kBakedSizes.size(); ++s) {
    if (kBakedSizes[s] >= font.size) return sizes[s];
  }
  return sizes.back();
}

float text_width(const char* begin, const char* end, const Font& font) {
  return im_font(font)->CalcTextSizeA(font.size, 1e30f, 0.0f, begin, end).x;
}

}  // namespace tessaline::live::gui
