// The pop-up frame every box is drawn in, over a dark backdrop that takes the clicks outside it.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "tessaline/live/gui/dialogs.hpp"
#include "tessaline/live/gui/fonts.hpp"

namespace tessaline::live::gui {
namespace {

constexpr Colour kFrameFill{23, 26, 32};
constexpr Colour kFrameOutline{60, 140, 240};
constexpr ImGuiWindowFlags kFixed = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                    ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                    ImGuiWindowFlags_NoSavedSettings;

ImVec4 colour4(Colour c) { return ImGui::ColorConvertU32ToFloat4(c.im()); }

// The whole window, black at 150 of 255, under the pop-up and over the screen (which never comes
// to the front); the pop-up is put back in front of it every frame.
bool backdrop() {
  const ImVec2 size = ImGui::GetIO().DisplaySize;
  ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
  ImGui::SetNextWindowSize(size);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, colour4(Colour{0, 0, 0, 150}));
  ImGui::Begin("backdrop##over the sheet", nullptr,
               kFixed | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                   ImGuiWindowFlags_NoNavFocus);
  const bool clicked = size.x > 0.0f && size.y > 0.0f && ImGui::InvisibleButton("backdrop", size);
  ImGui::End();
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(3);
  return clicked;
}

}  // namespace

float PopUp::area_height() { return std::max(ImGui::GetIO().DisplaySize.y - 48.0f, 60.0f); }

bool PopUp::show(std::string_view title, Look look, const std::function<void()>& body) {
  const bool clicked = look.backdrop && backdrop();
  const ImVec2 size = ImGui::GetIO().DisplaySize;
  if (look.place == Place::Top) {
    ImGui::SetNextWindowPos(ImVec2(size.x * 0.5f, 84.0f), ImGuiCond_Always, ImVec2(0.5f, 0.0f));
  } else {
    ImGui::SetNextWindowPos(ImVec2(size.x * 0.5f, size.y * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  }
  // The frame's margins: 16 at the sides, 10 above, 14 below (4 of them added after the body).
  // The window itself is the body's scroll area, so its title scrolls with it.
  constexpr float kTop = 10.0f, kBottom = 14.0f;
  // The body's width from the first frame, so that what wraps at the window's edge wraps there
  // before the window has taken its size.
  ImGui::SetNextWindowContentSize(ImVec2(look.width, 0.0f));
  ImGui::SetNextWindowSizeConstraints(ImVec2(0.0f, 0.0f), ImVec2(1e6f, area_height() + kTop + kBottom));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(16.0f, kTop));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 2.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 6.0f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, colour4(kFrameFill));
  ImGui::PushStyleColor(ImGuiCol_Border, colour4(kFrameOutline));
  ImGui::PushStyleColor(ImGuiCol_BorderShadow, colour4(Colour{0, 0, 0, 0}));
  const std::string name = std::string(title) + "##over the sheet";
  ImGui::Begin(name.c_str(), nullptr, kFixed | ImGuiWindowFlags_AlwaysAutoResize);
  ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
  ImGui::PopStyleColor(3);
  ImGui::PopStyleVar(3);
  if (!title.empty()) {
    words(title, strong(14.0f), palette::text);
    space(6.0f);
  }
  body();
  ImGui::Dummy(ImVec2(0.0f, kBottom - kTop));
  ImGui::End();
  return clicked;
}

std::vector<std::string>*& text_probe() {
  static std::vector<std::string>* probe = nullptr;
  return probe;
}

bool button_of(std::string_view text, Colour fill) {
  if (text_probe()) text_probe()->emplace_back(text);
  return act(text, fill);
}

void hint_of(std::string_view text) {
  if (text_probe()) text_probe()->emplace_back(text);
  hint(text);
}

void confirm_row(std::string_view confirm, std::string_view enter_does, Answer& answer) {
  if (button_of(confirm, palette::tick_green)) answer.ask(ActionKind::Ok);
  ImGui::SameLine();
  if (button_of("Cancel", palette::field)) answer.ask(ActionKind::Cancel);
  ImGui::SameLine();
  hint_of(fmt::format("Enter: {} · Esc: cancel", enter_does));
}

void words(std::string_view text, const Font& font, Colour colour, bool wrap) {
  if (text_probe()) text_probe()->emplace_back(text);
  ImFont* f = im_font(font);
  ImGui::PushFont(f);
  const float baked = f->FontSize * ImGui::GetIO().FontGlobalScale;
  ImGui::SetWindowFontScale(baked > 0.0f ? font.size / baked : 1.0f);
  ImGui::PushStyleColor(ImGuiCol_Text, colour4(colour));
  // In the pop-up, at the body's own width: wrapping at the window's edge would follow the
  // auto-sized window's first guess and take a frame more to settle.
  const float body = ImGui::GetStateStorage()->GetFloat(ImGui::GetID("##body width"), 0.0f);
  if (wrap) ImGui::PushTextWrapPos(body > 0.0f ? ImGui::GetCursorStartPos().x + body : 0.0f);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  if (wrap) ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  ImGui::SetWindowFontScale(1.0f);
  ImGui::PopFont();
}

void space(float points) { ImGui::Dummy(ImVec2(0.0f, std::max(0.0f, points - ImGui::GetStyle().ItemSpacing.y))); }

void body_width(float points) {
  // Zero height and no spacing after it: only the width counts.
  ImGui::GetStateStorage()->SetFloat(ImGui::GetID("##body width"), points);
  const ImVec2 at = ImGui::GetCursorPos();
  ImGui::Dummy(ImVec2(points, 0.0f));
  ImGui::SetCursorPos(at);
}

}  // namespace tessaline::live::gui
