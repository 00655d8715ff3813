// About: the program, its maker, the details for a fault report, and the credits of the
// recordings the instruments were measured from and of the faces the window carries.
#include <fmt/format.h>
#include <imgui.h>

#include <array>

#include "tessaline/live/desktop_calls.hpp"
#include "tessaline/live/gui/dialogs.hpp"

namespace tessaline::live::gui {
namespace {

// The box is drawn anew each frame and changes nothing itself while drawing: a click leaves an
// Answer, holding either a step to run on the App or an action. The credits take the place of the
// key hint at the bottom when they are switched on.
constexpr std::string_view kMakerAddress = "https://www.quillmere.com/";
constexpr Colour kCreditsFill{16, 18, 22};

// A paragraph of the credits and the address drawn on its own line beneath it.
struct Credit {
  std::string_view text;
  std::string_view link;  // empty: none
};

// What this build was measured from and carries: the README and the data tables' sources name
// the recordings; the faces are those of the window's atlas and the video's.
constexpr std::array<Credit, 8> kCredits{{
    {"The wind instruments are generated, not recorded: Sorvane plays no samples. Their tone was measured from "
     "recordings, among them these:",
     ""},
    {"MuseScore General SoundFont, by S. Christian Collins, on the Fluid (R3) GM SoundFont by Frank Wen and its "
     "contributors (the brass, saxophones, woodwinds and reeds, played note by note through FluidSynth; nothing of "
     "it is carried). MIT License, parts public domain or CC0:",
     "https://opensource.org/license/mit/"},
    {"The piano this program keeps beside them is modeled too; its voicing was measured from these:", ""},
    {"The grand piano of the MuseScore General SoundFont (the Splendid Grand samples, public domain), played note "
     "by note through FluidSynth.",
     ""},
    {"Fonts carried in Sorvane:", ""},
    {"JetBrains Mono: Copyright 2020 JetBrains s.r.o. Apache License 2.0:", "https://www.apache.org/licenses/LICENSE-2.0"},
    {"Open Sans: Digitized data copyright 2010-2011, Google Corporation. Apache License 2.0:",
     "https://www.apache.org/licenses/LICENSE-2.0"},
    {"Manrope (the song videos' titles): Copyright 2018-2020 Mikhail Sharanda. SIL Open Font License 1.1:",
     "https://openfontlicense.org/"},
}};

// A link: its address in light blue, underlined under the pointer. Clicked in this frame.
bool link(std::string_view address, const Font& font) {
  // Taken before the button, which moves the cursor on; the text is painted over the button's area
  // from here.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float w = text_width(address, font);
  ImGui::PushID(address.data(), address.data() + address.size());
  // ImGui does not accept an invisible button of zero width, hence at least 1.
  const bool clicked = ImGui::InvisibleButton("link", ImVec2(std::max(w, 1.0f), font.size + 4.0f));
  // This asks about the item submitted last, so it has to follow the button directly.
  const bool hovered = ImGui::IsItemHovered();
  ImGui::PopID();
  ImDrawList* painter = ImGui::GetWindowDrawList();
  // The middle of the row. The underline lies 0.55 of the font size below it: at size 14 that is
  // 7.7, inside the row's lower half of 9.
  const float y = at.y + (font.size + 4.0f) * 0.5f;
  text_at(painter, at.x, y, Anchor::LeftCentre, address, font, palette::light_blue);
  if (hovered) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    painter->AddLine(ImVec2(at.x, y + font.size * 0.55f), ImVec2(at.x + w, y + font.size * 0.55f),
                     paint(palette::light_blue), 1.0f);
  }
  return clicked;
}

void credits(bool vst_notice, Answer& answer) {
  // The list gives way in a low window and scrolls instead: an area 400 high leaves it 180, one of
  // 300 or less 80, and one of 440 or more the full 220.
  const float c = std::clamp(PopUp::area_height() - 220.0f, 80.0f, 220.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8.0f, 8.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 4.0f);
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImGui::ColorConvertU32ToFloat4(kCreditsFill.im()));
  // The height adds the padding of 8 above and below. Without the flag, ImGui ignores the window
  // padding for a child that has no border.
  ImGui::BeginChild("credits", ImVec2(600.0f, c + 16.0f), false, ImGuiWindowFlags_AlwaysUseWindowPadding);
  const auto entry = [&](std::string_view text, std::string_view address) {
    words(text, proportional(12.5f), palette::dim, true);
    // The empty test comes first, so that a paragraph without an address draws no link.
    if (!address.empty() && link(address, proportional(12.5f))) answer = link_answer(std::string(address));
    space(3.0f);
  };
  for (const Credit& credit : kCredits) entry(credit.text, credit.link);
  if (vst_notice) entry("VST® is a registered trademark of Steinberg Media Technologies GmbH.", "");
  // ImGui wants EndChild whatever BeginChild returned, and the pops must match the one colour and
  // two style variables pushed above.
  ImGui::EndChild();
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(2);
}

Answer asking(ActionKind kind) { return {.step = {}, .action = Action{.kind = kind}}; }

}  // namespace

// The body sees its box as const, so the switch is flipped by a step run on the App. The step
// looks the box up again and does nothing when the one open by then is not this box.
Answer credits_answer() {
  return {.step =
              [](App& app) {
                if (auto* about = app.view().box_as<AboutBox>()) about->window_flag = !about->window_flag;
              },
          .action = std::nullopt};
}

// The step owns its copy of the address, since it can run after the caller's text is gone. The
// lambda passes an error's text on unchanged.
Answer link_answer(std::string address) {
  return {.step =
              [address = std::move(address)](App& app) {
                desktop_call(app, DesktopAsk::Open, address, [](std::string_view e) { return std::string(e); });
              },
          .action = std::nullopt};
}

// No title, as the body draws the program's name beside the icon itself.
std::string box_title(const App&, const AboutBox&) { return {}; }

std::optional<PopUp::Look> box_look(const App&, const AboutBox&) { return PopUp::Look{}; }

// Several controls write to the same answer, and a later one would replace an earlier one. The row
// at the top is placed by hand; the rest follows ImGui's own layout within a width of 600.
void box_body(Gui& gui, const AboutBox& box, Answer& answer) {
  const bool vst_notice = gui.app->session().capabilities().vst_notice;
  const std::string_view version = gui.app->session().version();
  body_width(600.0f);
  space(6.0f);
  // Kept before the icon moves the cursor; both the name's height and the return below the icon
  // are reckoned from it.
  const ImVec2 row = ImGui::GetCursorPos();
  ImGui::Image(icon(), ImVec2(64.0f, 64.0f));
  ImGui::SameLine(0.0f, 14.0f);
  // Centred on the icon: the face's line is about 1.36 times its size.
  ImGui::SetCursorPosY(row.y + (64.0f - 28.0f * 1.36f) * 0.5f);
  words("Sorvane", strong(28.0f), palette::text);
  // The name left the cursor partway down the icon, so it is set back to the left edge, one item
  // spacing below the icon's bottom.
  ImGui::SetCursorPos(ImVec2(row.x, row.y + 64.0f + ImGui::GetStyle().ItemSpacing.y));
  space(10.0f);
  // Only the part before the first blank is shown: "1.2.0 abc" reads "Version 1.2.0". Without a
  // blank, find gives npos and the whole text stays.
  words(fmt::format("Version {}", version.substr(0, version.find(' '))), proportional(14.0f), palette::text);
  words("© 2027 Quillmere", proportional(14.0f), palette::text);
  if (link(kMakerAddress, proportional(14.0f))) answer = link_answer(std::string(kMakerAddress));
  words("Quillmere reads every message sent through its web page and answers within a few days. A fault report "
        "helps most with the details below in it.",
        proportional(14.0f), palette::text, true);
  space(14.0f);
  if (button_of("Copy details", palette::field)) answer = asking(ActionKind::CopyDetails);
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("The version, this build, the system and how it is playing, as text for a fault report.");
  ImGui::SameLine();
  // The button's colour shows whether the credits are open, and a second click closes them.
  if (button_of("Credits", box.window_flag ? palette::selected_switch : palette::field)) answer = credits_answer();
  if (box.copied) {
    ImGui::SameLine();
    // Lowers the plain text to the line of the labels inside the framed buttons beside it.
    ImGui::AlignTextToFramePadding();
    words("Copied", proportional(13.0f), palette::mark_green);
  }
  const float close_w = text_width("Close", proportional(13.0f)) + 26.0f;
  // SameLine counts from the window's edge, so the body's starting position is added. With a label
  // 34 wide, close_w is 60 and the button starts 540 into the body.
  ImGui::SameLine(ImGui::GetCursorStartPos().x + 600.0f - close_w);
  if (button_of("Close", palette::field)) answer = asking(ActionKind::Cancel);
  space(8.0f);
  if (box.window_flag) {
    credits(vst_notice, answer);
  } else {
    hint_of("Esc: close");
  }
}

void box_keys(Gui& gui, AboutBox&, const Key& key, std::uint8_t) {
  // Enter closes the box just as Escape does. Keys are handled outside the drawing, so the action
  // runs at once rather than going through an Answer.
  if (key.kind == KeyKind::Enter || key.kind == KeyKind::Escape) gui.app->run_action(Action{.kind = ActionKind::Cancel});
}

// Only when none of its controls answered in the frame.
void box_backdrop(const AboutBox&, Answer& answer) {
  // Without this test, a link or button clicked in the same frame would have its answer joined by
  // a Cancel.
  if (answer.empty()) answer.ask(ActionKind::Cancel);
}

}  // namespace tessaline::live::gui
