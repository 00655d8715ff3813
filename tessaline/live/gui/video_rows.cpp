// The video box's rows for its picture: the part of it shown (a slider with its own keys) and
// the note colour (taken from the picture, chosen, or the scheme's), with the preview under them.
#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>

#include "tessaline/live/gui/dialogs.hpp"
#include "tessaline/live/gui/video_box.hpp"

namespace tessaline::live::gui {
namespace {


// Must equal the label column in video_box.cpp.
constexpr float kLabels = 150.0f;

// The true lets a held key repeat, so holding an arrow goes on moving the position.
bool pressed(ImGuiKey key) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(key), true); }

}  // namespace

// Opposite keys in one frame cancel out, and End or Home overrides the arrows. One step forward
// from 980 gives 1030; position_row brings it back to 1000.
std::int64_t position_after_keys(std::int64_t before, const SliderKeys& keys) {
  std::int64_t v = before;
  if (keys.forward != 0 || keys.back != 0) v = before + 50 * (keys.forward - keys.back);
  if (keys.end) v = 1000;
  else if (keys.home) v = 0;
  return v;
}

void open_colour_chooser(App& app, VideoBox& dialog) {
  if (dialog.colour_chooser || !app.services().browse_colour) return;
  const auto& note = dialog.box->choices.note;
  // Without a note colour yet, the chooser starts from a value-initialized one, which is black.
  const video_ask::Rgb shown = note ? note->colour : video_ask::Rgb{};
  dialog.colour_chooser = std::make_shared<tessaline::browse::Chooser<tessaline::browse::Rgb>>(
      app.services().browse_colour(tessaline::browse::Rgb{shown[0], shown[1], shown[2]}));
}

// The chooser's answer, once: a colour is the picker's, kept for the picture; a cancel changes nothing.
void take_colour(VideoBox& dialog) {
  if (!dialog.colour_chooser) return;
  auto answer = dialog.colour_chooser->poll();
  if (!answer) return;
  // Dropped before the result is looked at, so that after a cancel or an error open_colour_chooser
  // can open a new one.
  dialog.colour_chooser.reset();
  if (!*answer || !**answer) return;
  const tessaline::browse::Rgb c = ***answer;
  video_ask::Choices& choices = dialog.box->choices;
  choices.note = video_ask::NoteColour{video_ask::Way::Picker, {c.r, c.g, c.b}};
  choices.keep_for_picture();
}

// Needs box.preview to be set; choosing makes sure of it through thumb.
void position_row(video_ask::VideoBox& box) {
  const video_ask::ThumbPixels& t = box.preview->pixels;
  // Only one direction can be moved, and width goes first: a cover 1600 wide over an area 1080
  // wide moves left and right. If neither side is larger there is nothing to move, and the slider
  // is disabled.
  const bool across = t.cover_width > t.area_width, down = !across && t.cover_height > t.area_height;
  const bool whole = !across && !down;
  video_ask::Choices& c = box.choices;
  // Each shape has a position of its own, so switching between tall and wide does not lose the
  // other's. The reference makes the write below reach the right one.
  std::int64_t& stored = c.landscape ? c.position_wide : c.position_tall;
  int value = static_cast<int>(std::clamp<std::int64_t>(stored, 0, 1000));
  words(down ? "Top" : "Left", proportional(12.5f), palette::dim);
  ImGui::SameLine();
  ImGui::BeginDisabled(whole);
  ImGui::SetNextItemWidth(300.0f);
  (void)ImGui::SliderInt("##position", &value, 0, 1000, "", ImGuiSliderFlags_NoInput);
  // The offset -1 means the item just drawn: a slider taken with the mouse also asks for the
  // keyboard focus that the key handling below tests.
  if (ImGui::IsItemActivated()) ImGui::SetKeyboardFocusHere(-1);
  if (ImGui::IsItemFocused() && !whole) {
    const SliderKeys keys{.forward = (pressed(ImGuiKey_RightArrow) ? 1 : 0) + (pressed(ImGuiKey_DownArrow) ? 1 : 0),
                          .back = (pressed(ImGuiKey_LeftArrow) ? 1 : 0) + (pressed(ImGuiKey_UpArrow) ? 1 : 0),
                          .end = pressed(ImGuiKey_End),
                          .home = pressed(ImGuiKey_Home)};
    // Counts from the stored position, not from the slider's value, so the toolkit's own key steps
    // are replaced rather than added to.
    const std::int64_t moved = position_after_keys(stored, keys);
    if (moved != stored) value = static_cast<int>(std::clamp<std::int64_t>(moved, 0, 1000));
  }
  ImGui::EndDisabled();
  ImGui::SameLine();
  words(down ? "Bottom" : "Right", proportional(12.5f), palette::dim);
  if (!whole) {
    ImGui::SameLine();
    if (act("Center", palette::field)) value = 500;
  }
  ImGui::SetCursorPosX(kLabels);
  hint(whole ? "The whole picture is shown." : "Choose which part of the picture the video shows.");
  // The slider, the keys and Center all end here as one value, saved only on a change. A stored
  // position outside 0 to 1000 also differs from its clamped value, so it is corrected without any
  // input.
  if (value != stored) {
    stored = std::clamp<std::int64_t>(value, 0, 1000);
    c.keep_for_picture();
  }
}

void note_rows(App& app, VideoBox& dialog) {
  video_ask::VideoBox& box = *dialog.box;
  video_ask::Choices& c = box.choices;
  // A copy taken before the buttons: a click changes c.note at once, but the marked button, the
  // swatch and the eyedropper follow in the next frame. No note counts as the scheme's colours.
  const video_ask::NoteColour shown = c.note.value_or(video_ask::NoteColour{video_ask::Way::Theme, {0, 0, 0}});
  static constexpr std::pair<std::string_view, video_ask::Way> kWays[] = {
      {"From the picture", video_ask::Way::Eyedropper}, {"Choose color…", video_ask::Way::Picker}, {"From Colors", video_ask::Way::Theme}};
  for (std::size_t i = 0; i < std::size(kWays); ++i) {
    if (i > 0) ImGui::SameLine();
    const auto& [name, way] = kWays[i];
    if (!act(name, shown.way == way ? palette::selected_switch : palette::field)) continue;
    // Only the way changes and the colour is carried over, so red from the chooser stays red until
    // the eyedropper takes another. This is stored before the chooser opens, which starts from the
    // note's colour.
    c.note = video_ask::NoteColour{way, shown.colour};
    c.keep_for_picture();
    if (way == video_ask::Way::Picker) open_colour_chooser(app, dialog);
  }
  if (shown.way != video_ask::Way::Theme) {
    ImGui::SameLine();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 to(at.x + 28.0f, at.y + 20.0f);
    ImDrawList* d = ImGui::GetWindowDrawList();
    d->AddRectFilled(at, to, IM_COL32(shown.colour[0], shown.colour[1], shown.colour[2], 255), 3.0f);
    d->AddRect(at, to, palette::dim.im(), 3.0f, 0, 1.0f);
    // Drawing on the list does not move the cursor; the Dummy reserves the swatch's space in the
    // row.
    ImGui::Dummy(ImVec2(28.0f, 20.0f));
  }
  ImGui::SetCursorPosX(kLabels);
  // Drawn for all three ways, but it takes presses only for the eyedropper.
  copy_ui(box, shown.way == video_ask::Way::Eyedropper);
  ImGui::SetCursorPosX(kLabels);
  static constexpr std::string_view kThemes[] = {"Dark", "Warm", "Light"};
  if (shown.way == video_ask::Way::Eyedropper) hint("Click or drag over the picture to take a color from it.");
  if (shown.way == video_ask::Way::Theme)
    hint(fmt::format("The notes in {}'s three colors, as without a picture.", kThemes[static_cast<std::size_t>(c.theme) % 3]));
}

}  // namespace tessaline::live::gui
