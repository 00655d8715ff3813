// The saved-file view: where a file went, its path copied by a click or Ctrl+C, and the buttons
// to open it, show it in the file manager, or close.
#include <fmt/format.h>
#include <imgui.h>

#include <chrono>

#include "tessaline/live/desktop_calls.hpp"
#include "tessaline/live/gui/dialogs.hpp"
#include "tessaline/text/path_text.hpp"

namespace tessaline::live::gui {
namespace {

constexpr Colour kPathFill{16, 18, 22};

// Ctrl+C in this frame, wherever the focus is.
bool copy_asked() {
  const ImGuiIO& io = ImGui::GetIO();
  return io.KeyCtrl && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_C), false);
}

}  // namespace

SavedPress saved_view(App& app, std::string_view heading, const std::filesystem::path& path,
                      std::optional<std::string_view> second_line, PathCopy& copy, std::string_view open_label) {
  words(heading, proportional(15.0f), palette::text);
  space(6.0f);
  if (second_line) {
    words(*second_line, proportional(13.0f), palette::dim, true);
    space(4.0f);
  }
  const std::string shown = text::path_text(path);
  // The path box: a dark frame, 8 by 5 inside, a column of 544 holding the path.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImDrawList* painter = ImGui::GetWindowDrawList();
  painter->ChannelsSplit(2);
  painter->ChannelsSetCurrent(1);
  ImGui::SetCursorScreenPos(ImVec2(at.x + 8.0f, at.y + 5.0f));
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 544.0f);
  words(shown, proportional(13.5f), palette::text, false);
  ImGui::PopTextWrapPos();
  const float bottom = ImGui::GetItemRectMax().y + 5.0f;
  painter->ChannelsSetCurrent(0);
  const Rect box{at.x, at.y, at.x + 560.0f, bottom};
  painter->AddRectFilled(ImVec2(box.left, box.top), ImVec2(box.right, box.bottom), paint(kPathFill), 4.0f);
  painter->ChannelsMerge();
  ImGui::SetCursorScreenPos(ImVec2(at.x, bottom));
  ImGui::Dummy(ImVec2(560.0f, 0.0f));
  const Sense s = sense(ImGui::GetID("path"), box);
  if (s.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  const auto now = app.services().now();
  if (s.clicked || copy_asked()) {
    copy.copied_at = now;
    const std::string failed = copy_text(app, shown);
    copy.outcome = failed.empty() ? std::expected<void, std::string>{}
                                  : std::expected<void, std::string>(std::unexpected(failed));
  }
  space(2.0f);
  std::string line = "A click on the path, or Ctrl+C, copies it.";
  if (copy.outcome && !*copy.outcome) {
    line = fmt::format("The path couldn't be copied: {}.", without_full_stops(copy.outcome->error()));
  } else if (copy.outcome && (now < copy.copied_at || now - copy.copied_at < std::chrono::seconds(2))) {
    // The frame loop repaints within 200 ms while nothing happens, so this line goes back by itself.
    line = "Copied.";
  }
  words(line, proportional(12.5f), palette::dim);
  space(8.0f);
  SavedPress answer = SavedPress::None;
  if (button_of(open_label, palette::tick_green)) answer = SavedPress::Open;
  ImGui::SameLine();
  if (button_of("Show in folder", palette::selected_switch)) answer = SavedPress::Show;
  ImGui::SameLine();
  if (button_of("Close", palette::field)) answer = SavedPress::Close;
  ImGui::SameLine();
  hint_of("Esc: close");
  return answer;
}

}  // namespace tessaline::live::gui
