// The window's look.
#include "tessaline/live/gui/style.hpp"

#include <imgui.h>

#include "tessaline/live/gui/palette.hpp"

namespace tessaline::live::gui {

void set_style() {
  ImGui::StyleColorsDark();
  ImGuiStyle& style = ImGui::GetStyle();
  style.FrameRounding = 4.0f;
  style.WindowRounding = 6.0f;
  style.FramePadding = ImVec2(8.0f, 5.0f);
  style.DisabledAlpha = 0.5f;
  style.Colors[ImGuiCol_Text] = ImGui::ColorConvertU32ToFloat4(palette::text.im());
  style.Colors[ImGuiCol_TextDisabled] = ImGui::ColorConvertU32ToFloat4(palette::dim.im());
  style.Colors[ImGuiCol_Button] = ImGui::ColorConvertU32ToFloat4(palette::field.im());
  style.Colors[ImGuiCol_ButtonHovered] = ImGui::ColorConvertU32ToFloat4(palette::field_hovered.im());
  style.Colors[ImGuiCol_ButtonActive] = ImGui::ColorConvertU32ToFloat4(palette::field_pressed.im());
  // The window keeps nothing between runs through the toolkit, and Dear ImGui has no zooming of
  // the whole interface by keys to switch off.
  ImGui::GetIO().IniFilename = nullptr;
  ImGui::GetIO().LogFilename = nullptr;
}

}  // namespace tessaline::live::gui
