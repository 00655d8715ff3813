// The video box's four views: choosing the video's look, the video being made, saved, not made.
// Each draws from the box and answers what the user pressed; the answer is carried out after
// drawing.
#include "tessaline/live/gui/video_box.hpp"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>

#include "tessaline-core/util/numeric.hpp"
#include "tessaline-core/util/overload.hpp"
#include "tessaline/live/gui/dialogs.hpp"
#include "tessaline/text/path_text.hpp"
#include "tessaline/text/utf8_text.hpp"
#include "tessaline/video_ask/places.hpp"

namespace tessaline::live::gui {
namespace {

using video_ask::ThemeName;
using A = video_ask::BoxAnswer;

// The rows in video_rows.cpp use a constant of their own with the same value; change both
// together, or the picture rows no longer line up with these.
constexpr float kLabels = 150.0f;  // the grid's first column, labels and space
constexpr std::string_view kMaker = "sorvane.example";

// The offset given to SameLine counts from the window's left, not from the end of the text, so
// each field starts in the same column whatever its label's length.
void label(std::string_view text) {
  words(text, proportional(13.5f), palette::text);
  ImGui::SameLine(kLabels);
}

// One choice among buttons: the chosen one filled as a selected switch. The index clicked.
template <std::size_t N>
std::optional<std::size_t> choice(const std::string_view (&names)[N], std::size_t chosen) {
  std::optional<std::size_t> clicked;
  for (std::size_t i = 0; i < N; ++i) {
    if (i > 0) ImGui::SameLine();
    // The index on the ID stack keeps buttons of one row apart even if two had the same name.
    ImGui::PushID(static_cast<int>(i));
    if (act(names[i], i == chosen ? palette::selected_switch : palette::field)) clicked = i;
    ImGui::PopID();
  }
  return clicked;
}

// The picture chooser's own identity, so that it remembers its folder apart from the others.
constexpr tessaline::browse::Id kPictureChooser{0x5f3a9c2e71d04b86u, 0xa1c7e0395b2d48f1u};

// The chooser's answer, once: a picture that may be used replaces the old one and brings back
// what was kept for it; a refused one leaves the old picture and says why.
void take_picture(VideoBox& dialog) {
  // The answer has three layers: nothing while the chooser is still open, then an error or a
  // result, then a path or nothing when no picture was picked. Each is tested before the next is
  // opened.
  if (!dialog.picture_chooser) return;
  auto answer = dialog.picture_chooser->poll();
  if (!answer) return;
  // open_picture_chooser does nothing while this pointer is set, so it is dropped on every kind of
  // answer. The answer is a local of its own and outlives it.
  dialog.picture_chooser.reset();
  video_ask::VideoBox& box = *dialog.box;
  if (!*answer) {
    box.picture_error = answer->error();
    return;
  }
  // Closed without a pick: the old picture stays, and so does an error message already shown.
  if (!**answer) return;
  const std::filesystem::path chosen = ***answer;
  // A returned value is the reason for refusing. The check comes before the choices are touched,
  // so a refused file cannot displace a picture in use.
  if (auto refused = video_ask::allowed(chosen)) {
    box.picture_error = std::move(*refused);
    return;
  }
  // The new path must be in place before bring_back, which takes no argument and so has only the
  // choices themselves to tell it which picture is meant.
  box.choices.picture = chosen;
  box.picture_error.reset();
  box.choices.bring_back();
}

// Edits the box directly while drawing, so text, ticks and choices hold at once and need no
// answer. Only Make and Cancel go out through the answer, for box_body to pass on.
void choosing(App& app, VideoBox& dialog, A& answer) {
  video_ask::VideoBox& box = *dialog.box;
  video_ask::Choices& c = box.choices;
  // The length depends on the end card, so ticking the card further down changes this line in the
  // next frame.
  words(fmt::format("{} · the whole song: the video is {} long", text::file_name_text(box.request.midi),
                    video_length_text(box.song_seconds, c.card)),
        proportional(13.0f), palette::dim);
  space(8.0f);
  label("Title");
  ImGui::SetNextItemWidth(440.0f);
  ImGui::InputText("##title", &box.title);
  label("Under the title");
  ImGui::SetNextItemWidth(440.0f);
  ImGui::InputTextWithHint("##second", "Your name or channel (optional)", &c.second);
  label("Colors");
  static constexpr std::string_view kThemes[] = {"Dark", "Warm", "Light"};
  // The clicked index is cast straight to the enum, so the names must stand in the order of
  // ThemeName's values. note_rows in video_rows.cpp has the same list and needs the same order.
  if (auto i = choice(kThemes, static_cast<std::size_t>(c.theme))) c.theme = static_cast<ThemeName>(*i);
  label("Shape");
  static constexpr std::string_view kShapes[] = {"Tall, for phones", "Wide, for YouTube"};
  // Index 1 is the wide shape, both when the chosen button is marked and when a click is read
  // back.
  if (auto i = choice(kShapes, c.landscape ? 1 : 0)) c.landscape = *i == 1;
  label("Background");
  // Taking the picture away also clears the message about a refused one, which would otherwise
  // stay under a box without a picture.
  if (act("None", c.picture ? palette::field : palette::selected_switch)) {
    c.picture.reset();
    box.picture_error.reset();
  }
  // The file's name looks like a selected button beside None, but its press is ignored: it only
  // shows what is chosen.
  if (c.picture) {
    ImGui::SameLine();
    (void)act(text::file_name_text(*c.picture), palette::selected_switch);
  }
  ImGui::SameLine();
  if (act("Choose picture…", palette::field)) open_picture_chooser(app, dialog);
  ImGui::SetCursorPosX(kLabels);
  hint("A JPEG or PNG photo. It fills the space behind the falling notes; the title and the keyboard stay on the "
       "plain background.");
  // position_row reads box.preview without a test, so thumb must have succeeded first. A picture
  // without a preview gets neither this row nor the note colour rows.
  if (c.picture && box.thumb(app.services().video_thumb)) {
    label("Picture position");
    position_row(box);
  }
  if (c.picture && box.thumb(app.services().video_thumb)) {
    label("Note color");
    note_rows(app, dialog);
  }
  ImGui::SetCursorPosX(kLabels);
  // The return value only reports a click; the flag is flipped here, as for the two ticks below.
  if (tick(c.bar, "Show a progress bar at the top")) c.bar = !c.bar;
  ImGui::SetCursorPosX(kLabels);
  hint("A line under the title that fills as the song plays. YouTube Shorts shows no timeline of its own.");
  ImGui::SetCursorPosX(kLabels);
  if (tick(c.tag, fmt::format("Show \"Made with Sorvane\" and {} along the bottom", kMaker))) c.tag = !c.tag;
  ImGui::SetCursorPosX(kLabels);
  if (tick(c.card, fmt::format("Show \"Made with Sorvane\" and {} at the end, for 3 seconds", kMaker)))
    c.card = !c.card;
  space(4.0f);
  if (box.picture_error) words(*box.picture_error, proportional(13.0f), palette::gold, true);
  words(c.landscape ? "Saved in the videos folder in Documents/Sorvane, as an .mp4 for YouTube and websites."
                    : "Saved in the videos folder in Documents/Sorvane, as an .mp4 for YouTube Shorts, Instagram "
                      "Reels and TikTok.",
        proportional(13.0f), palette::dim, true);
  space(8.0f);
  if (act("Make", palette::tick_green)) answer = A::Make;
  ImGui::SameLine();
  if (act("Cancel", palette::field)) answer = A::Cancel;
  ImGui::SameLine();
  hint("Tab: next · Enter: make · Esc: cancel");
}

// Two ways out with different answers: CancelVideo is for the video itself, Close only for the
// box.
void making(const video_ask::VideoBox& box, const video_ask::Making& m, A& answer) {
  words(making_text(box.request.midi, m), proportional(14.0f), palette::text);
  space(8.0f);
  // The bar takes a fraction: 45 percent becomes 0.45, and anything above 100 is held at a full
  // bar.
  ImGui::ProgressBar(std::min(1.0f, static_cast<float>(m.percent) / 100.0f), ImVec2(560.0f, 0.0f), "");
  space(8.0f);
  if (act("Cancel video", palette::field)) answer = A::CancelVideo;
  ImGui::SameLine();
  if (act("Close", palette::field)) answer = A::Close;
  ImGui::SameLine();
  hint("Close: the video goes on, and Make video… shows how far it is");
}

void failed(const video_ask::Failed& f, A& answer) {
  words("The video wasn't made", proportional(15.0f), palette::text);
  space(6.0f);
  words(f.message, proportional(13.5f), palette::gold, true);
  space(8.0f);
  if (act("Close", palette::field)) answer = A::Close;
  ImGui::SameLine();
  hint("Esc: close");
}

}  // namespace

void open_picture_chooser(App& app, VideoBox& dialog) {
  // Also returns when the App's services have no picture browser; the button then does nothing.
  if (dialog.picture_chooser || !app.services().browse_picture) return;
  tessaline::browse::Kind kind{.folder = std::nullopt, .id = kPictureChooser,
                               .filters = {{"Pictures", "*.jpg;*.jpeg;*.png"}}, .title = "Choose a picture"};
  if (const auto& picture = dialog.box->choices.picture) {
    std::error_code ec;
    // The error_code form does not throw when the folder is gone or cannot be read. It then counts
    // as no folder, and the chooser is opened without a starting one.
    if (std::filesystem::is_directory(picture->parent_path(), ec)) kind.folder = picture->parent_path();
  }
  dialog.picture_chooser =
      std::make_shared<tessaline::browse::Chooser<std::filesystem::path>>(app.services().browse_picture(kind));
}

// The closing seconds are added before rounding, so only the sum is rounded: 185.4 seconds in all
// give 185 and the text "3:05". Minutes are not split into hours, so 3700 seconds read "61:40".
std::string video_length_text(std::optional<double> song_seconds, bool card) {
  if (!song_seconds) return "unknown";
  const double n = std::round(*song_seconds + video_ask::closing_seconds(card));
  // Negative sums are raised to 0 before the conversion to an unsigned count.
  const auto s = tessaline_core::util::sat_cast<std::uint64_t>(std::max(n, 0.0));
  return fmt::format("{}:{:02}", s / 60, s % 60);
}

std::string making_text(const std::filesystem::path& midi, const video_ask::Making& m) {
  return fmt::format("Making your video of {}… {}%{}", text::file_name_text(midi), m.percent,
                     m.left.empty() ? "" : ", " + m.left);
}

// The same title in every stage; the views tell the stages apart in their own first lines.
std::string box_title(const App&, const VideoBox&) { return "Make a song video"; }

std::optional<PopUp::Look> box_look(const App&, const VideoBox&) { return PopUp::Look{}; }

// Takes the choosers' answers first, then draws the view of the current stage, so a picture or
// colour that has just come is already in this frame. Both are polled in every stage, not only
// while choosing.
void box_body(Gui& gui, VideoBox& dialog, Answer& out) {
  if (!dialog.box) return;
  App& app = *gui.app;
  A answer = A::None;
  // The colour goes before the picture: if both come in one frame, the colour is kept for the
  // picture it was chosen with, not for the new one.
  take_colour(dialog);
  take_picture(dialog);
  video_ask::VideoBox& box = *dialog.box;
  body_width(600.0f);
  // The views get references into box.stage, so the stage must not be replaced until the visit is
  // over. That is why they only set the answer.
  std::visit(tessaline_core::util::Overload{
                 [&](video_ask::Choosing&) { choosing(app, dialog, answer); },
                 [&](const video_ask::Making& m) { making(box, m, answer); },
                 [&](const video_ask::Finished& f) {
                   switch (saved_view(app, "Video saved", f.path, std::nullopt, dialog.copy, "Open")) {
                     case SavedPress::Close: answer = A::Close; return;
                     case SavedPress::Open: answer = A::Open; return;
                     case SavedPress::Show: answer = A::ShowInFolder; return;
                     case SavedPress::None: return;
                   }
                 },
                 [&](const video_ask::Failed& f) { failed(f, answer); },
             },
             box.stage);
  // The answer is captured by value, since the step runs after this function's locals are gone.
  // With None no step is set, and what out held before stays.
  if (answer != A::None) out.step = [answer](App& a) { a.video_box(answer); };
}

// Enter makes (choosing only); Esc cancels while choosing and closes in the other stages.
void box_keys(Gui& gui, VideoBox&, const Key& key, std::uint8_t) {
  // The stage is not looked at here: both keys are sent as the App's general Ok and Cancel
  // actions, not as a box answer.
  if (key.kind == KeyKind::Enter) gui.app->run_action(Action{.kind = ActionKind::Ok});
  if (key.kind == KeyKind::Escape) gui.app->run_action(Action{.kind = ActionKind::Cancel});
}

// This box draws nothing behind itself and gives no answer from there.
void box_backdrop(const VideoBox&, Answer&) {}

}  // namespace tessaline::live::gui
