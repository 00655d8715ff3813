// The widgets that take their place in the region's layout: the dialogs' buttons, hints and
// check boxes; the check mark; the program icon.
#include <imgui_internal.h>
#include <stb_image.h>

#include <map>
#include <string>

#include "tessaline/live/gui/gui.hpp"
#include "tessaline/live/gui/widgets.hpp"

namespace tessaline::live::gui {

namespace assets {
extern const unsigned char icon_png[];
extern const std::size_t icon_png_size;
}  // namespace assets

bool act(std::string_view text, Colour fill) {
  // ImGui::Button needs a terminated string. The text is also the id, so two buttons with the same
  // text need different id scopes.
  const std::string label(text);
  // 13 points of room on either side: 40 points of text make a button 66 wide.
  const float w = text_width(text, proportional(13.0f)) + 26.0f;
  ImGui::PushStyleColor(ImGuiCol_Button, ImGui::ColorConvertU32ToFloat4(fill.im()));
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(palette::text.im()));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 4.0f);
  const bool clicked = ImGui::Button(label.c_str(), ImVec2(w, 26.0f));
  ImGui::PopStyleVar();
  ImGui::PopStyleColor(2);
  return clicked;
}

void hint(std::string_view text) {
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(palette::dim.im()));
  // The factor gives 12.5 when the window's font is 13. Afterwards the scale is set to 1, not to
  // an earlier value, so callers must be at scale 1.
  ImGui::SetWindowFontScale(12.5f / 13.0f);
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopTextWrapPos();
  ImGui::SetWindowFontScale(1.0f);
  ImGui::PopStyleColor();
}

void tick_mark(ImDrawList* painter, const Rect& r, bool ticked, bool hovered) {
  const Colour fill = ticked ? (hovered ? palette::tick_green_hovered : palette::tick_green)
                             : (hovered ? palette::field_hovered : palette::field);
  painter->AddRectFilled(ImVec2(r.left, r.top), ImVec2(r.right, r.bottom), paint(fill), 3.0f);
  if (ticked) {
    // Fixed offsets for a 14 x 14 box: down from (3, 7) to (6, 10), then up to (11, 4). They do
    // not scale with the rectangle.
    const ImVec2 points[] = {{r.left + 3.0f, r.top + 7.0f}, {r.left + 6.0f, r.top + 10.0f}, {r.left + 11.0f, r.top + 4.0f}};
    painter->AddPolyline(points, 3, paint(palette::mark_green), ImDrawFlags_None, 2.0f);
  }
}

bool tick(bool ticked, std::string_view text) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return false;
  const ImVec2 size(text_width(text, proportional(12.5f)) + 20.0f, 20.0f);
  // Read before ItemSize, which moves the cursor on past this row.
  const ImVec2 pos = window->DC.CursorPos;
  ImGui::ItemSize(size);
  const Rect r{pos.x, pos.y, pos.x + size.x, pos.y + size.y};
  const Sense s = sense(ImGui::GetID(text.data(), text.data() + text.size()), r);
  const float cy = r.centre_y();
  // The 14-point box is centred in the 20-point row; the text starts at 20, which leaves a gap of
  // 6.
  tick_mark(window->DrawList, {r.left, cy - 7.0f, r.left + 14.0f, cy + 7.0f}, ticked, s.hovered);
  text_at(window->DrawList, r.left + 20.0f, cy, Anchor::LeftCentre, text, proportional(12.5f), palette::text);
  return s.clicked;
}

std::basic_string_view<unsigned char> icon_png() { return {assets::icon_png, assets::icon_png_size}; }

namespace {

// The icon's texture of each context, made once.
std::map<const ImGuiContext*, ImTextureID>& icon_textures() {
  static std::map<const ImGuiContext*, ImTextureID> t;
  return t;
}

}  // namespace

ImTextureID icon() {
  auto& textures = icon_textures();
  const ImGuiContext* context = ImGui::GetCurrentContext();
  if (const auto it = textures.find(context); it != textures.end()) return it->second;
  int w = 0, h = 0, channels = 0;
  const auto png = icon_png();
  unsigned char* pixels =
      stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &w, &h, &channels, 4);
  static const unsigned char blank[4] = {0, 0, 0, 0};
  const auto* backend = static_cast<const Backend*>(ImGui::GetIO().UserData);
  ImTextureID id{};
  // stb gives straight (unmultiplied) alpha, as the renderer wants it.
  if (backend && backend->texture) id = pixels ? backend->texture(w, h, pixels) : backend->texture(1, 1, blank);
  // The pixels go as soon as the texture is made, so the backend's texture function must be done
  // with them when it returns.
  if (pixels) stbi_image_free(pixels);
  textures[context] = id;
  // Forgotten with its context: a later context made at the same address makes its own.
  ImGuiContextHook hook;
  hook.Type = ImGuiContextHookType_Shutdown;
  // The callback is a plain function pointer and the lambda can capture nothing, so it reaches the
  // map through icon_textures.
  hook.Callback = [](ImGuiContext* ended, ImGuiContextHook*) { icon_textures().erase(ended); };
  ImGui::AddContextHook(ImGui::GetCurrentContext(), &hook);
  return id;
}

}  // namespace tessaline::live::gui
