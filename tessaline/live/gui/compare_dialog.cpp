// The compare dialog: every slider that differs, each set anywhere from yours to theirs.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "tessaline/live/compare.hpp"
#include "tessaline/live/gui/dialog_parts.hpp"

namespace tessaline::live::gui {
namespace {

using tessaline_core::params::Bars;

// The value, then the eight curve points (a side without a curve: zeros).
std::array<double, 9> components(const Params& p, std::string_view name) {
  // Both kinds of difference in one array, so that compare_position can treat a slider's value and
  // its curve points alike.
  std::array<double, 9> c{};
  c[0] = p.get(name);
  const Bars bars = p.curve(name).value_or(Bars{});
  std::copy(bars.begin(), bars.end(), c.begin() + 1);
  return c;
}

}  // namespace

// How far the slider now stands from yours (0) to theirs (1). It is read from the one component in
// which the two sides differ most, where the fraction is the most exact: yours 20, theirs 60 and
// now 30 give 0.25. An unknown name gives 0.
double compare_position(const Compare& compare, const Params& current, std::string_view name) {
  const auto index = Params::index(name);
  if (!index) return 0.0;
  const std::string_view real = tessaline_core::params::catalogue()[*index].name;
  const auto yours = components(compare.own, real);
  const auto theirs = components(compare.other, real);
  const auto now = components(current, real);
  std::size_t most = 0;
  double widest = -1.0;
  for (std::size_t k = 0; k < yours.size(); ++k) {
    const double d = std::abs(theirs[k] - yours[k]);
    // With >= the last of equal differences wins: when the value and a curve point differ by the
    // same amount, the curve point is taken.
    if (d >= widest) {
      widest = d;
      most = k;
    }
  }
  // Two sides this close have no distance to divide by. Negated, so that the test also holds for
  // the starting -1, which stays when each difference is NaN.
  if (!(widest >= 1e-12)) return 0.0;
  const double t = (now[most] - yours[most]) / (theirs[most] - yours[most]);
  // clamp would let NaN through, so it is caught first. A slider moved past either side stops at
  // that end: with yours 20 and theirs 60, a value of 70 gives 1.25 and comes out as 1.
  return std::isnan(t) ? 0.0 : std::clamp(t, 0.0, 1.0);
}

// True when each parameter off the panels equals theirs to within 1e-9. One that does not match is
// enough for "yours", and an empty list counts as theirs.
bool seed_theirs(const Compare& compare, const Params& current) {
  const auto& table = tessaline_core::params::catalogue();
  return std::ranges::all_of(off_panel_params(compare), [&](std::size_t i) {
    return std::abs(current.get(table[i].name) - compare.other.get(table[i].name)) <= 1e-9;
  });
}

// Padded to three digits so that the monospaced column keeps its width: 0.05 gives "  5%" and 1
// gives "100%".
std::string percent_text(double t) { return fmt::format("{:>3}%", static_cast<long>(std::lround(100.0 * t))); }

}  // namespace tessaline::live::gui

// Drawing.
#include <imgui.h>

#include "tessaline/live/gui/dialogs.hpp"
#include "tessaline/knobs/label.hpp"
#include "tessaline/live/panels.hpp"

namespace tessaline::live::gui {
namespace {

constexpr Colour kKnobViolet{250, 140, 255};
constexpr Colour kStopRed{120, 30, 20};
constexpr Colour kRowHover{40, 44, 54};
constexpr Colour kAllRow{44, 40, 58};

// A text of blanks alone comes out empty: the first erase clears it, and in the second npos + 1
// wraps round to 0.
std::string trimmed(std::string t) {
  t.erase(0, t.find_first_not_of(" \t"));
  t.erase(t.find_last_not_of(" \t") + 1);
  return t;
}

// What one side shows beside the track. A curve has eight points and no single value to print, so
// the word stands for it; an unknown name gives an empty text.
std::string side_text(const Params& p, std::string_view name) {
  const auto index = Params::index(name);
  if (!index) return {};
  const auto& spec = tessaline_core::params::catalogue()[*index];
  if (p.curve(spec.name)) return "curve";
  return trimmed(knob_text(p.get(spec.name), spec));
}

// A big button of the listening row: at least 300 x 32 (`least`), strong 14.
bool big_button(std::string_view text, Colour fill, float least) {
  if (text_probe()) text_probe()->emplace_back(text);
  const float w = std::max(least, text_width(text, strong(14.0f)) + 28.0f);
  // ImGui needs an id that ends in a null, which a string_view does not promise; the copy adds it.
  const std::string id(text);
  ImGui::PushStyleColor(ImGuiCol_Button, ImGui::ColorConvertU32ToFloat4(fill.im()));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 4.0f);
  ImGui::PushFont(im_font(strong(14.0f)));
  // Takes the input and draws nothing. The face and the text are painted over its rectangle below.
  const bool clicked = ImGui::InvisibleButton(id.c_str(), ImVec2(w, 32.0f));
  ImGui::PopFont();
  const ImVec2 lo = ImGui::GetItemRectMin(), hi = ImGui::GetItemRectMax();
  // Active comes before hovered, because a button being pressed is usually hovered as well.
  const Colour shown = ImGui::IsItemActive() ? fill.raised(44) : ImGui::IsItemHovered() ? fill.raised(22) : fill;
  ImGui::GetWindowDrawList()->AddRectFilled(lo, hi, paint(shown), 4.0f);
  text_at(ImGui::GetWindowDrawList(), (lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, Anchor::Centre, text, strong(14.0f),
          palette::text);
  ImGui::PopStyleVar();
  ImGui::PopStyleColor();
  return clicked;
}

// The action is a switch between the two sides, so a button asks for it only when the other side
// is being heard; a click on the selected one does nothing.
void listening_row(const App& app, const Compare& c, Answer& out) {
  const bool theirs = c.hears_other;
  // The button stands left of the && because the call also draws it. The other way round, the
  // button would vanish while its side is selected.
  if (big_button(fmt::format("Hear yours: {}", c.own_name), theirs ? palette::field : palette::selected_switch, 300.0f) &&
      theirs)
    out.ask(ActionKind::CompareSwitch);
  ImGui::SameLine();
  if (big_button(fmt::format("Hear {}", c.other_name), theirs ? palette::selected_switch : palette::field, 300.0f) &&
      !theirs)
    out.ask(ActionKind::CompareSwitch);
  ImGui::SameLine(0.0f, 8.0f);
  // With no file open there is nothing to play, so the button and the hint's mention of Space are
  // both left out.
  if (!app.file_transport().is_open()) {
    hint_of("Tab: switch · Play the keys below or your keyboard");
    return;
  }
  const bool playing = app.file_transport().playing();
  if (big_button(playing ? "■ Stop file" : "▶ Play file", playing ? kStopRed : palette::tick_green, 120.0f))
    out.ask(ActionKind::PlayStop);
  ImGui::SameLine();
  hint_of("Tab: switch · Space: play the file · or play the keys below");
}

// A track from `left` to `right` at `y`: its filled part to t and the knob.
void track(ImDrawList* painter, float left, float right, float y, double t, float line, float fill, float knob,
           bool lit) {
  // `t` has to lie within 0 and 1 already; the callers see to that. Beyond it the knob would leave
  // the track.
  const float x = left + static_cast<float>(t) * (right - left);
  painter->AddLine(ImVec2(left, y), ImVec2(right, y), paint(palette::line), line);
  painter->AddRectFilled(ImVec2(left, y - fill * 0.5f), ImVec2(x, y + fill * 0.5f), paint(palette::violet), 2.0f);
  painter->AddCircleFilled(ImVec2(x, y), knob, paint(lit ? palette::white : kKnobViolet));
}

// One slider for all the rows that are not locked. The Dummy reserves the row in the layout, and
// everything after it is painted at screen coordinates on top. The move is only noted in `ask`, to
// be applied once the box is drawn.
void all_row(Gui& gui, const Compare& c, std::size_t unlocked, double fine_step, CompareAsk& ask) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float wide = ImGui::GetContentRegionAvail().x - 12.0f;
  ImGui::Dummy(ImVec2(wide, 32.0f));
  const Rect r{at.x, at.y, at.x + wide, at.y + 32.0f};
  ImDrawList* painter = ImGui::GetWindowDrawList();
  painter->AddRectFilled(ImVec2(r.left, r.top), ImVec2(r.right, r.bottom), paint(kAllRow), 4.0f);
  const float left = r.left + 300.0f, right = r.right - 230.0f, y = r.centre_y();
  // Reaches 8 past the track at both ends, so that the knob can be taken hold of when it stands at
  // one of them.
  const Sense s = sense(ImGui::GetID("all"), {left - 8.0f, r.top + 6.0f, right + 8.0f, r.bottom - 6.0f});
  // The labels take 530 of the width. In a narrower row the track has no length, and the division
  // would fail or turn the direction round.
  if (s.held && gui.pointer_active && right > left)
    ask.all = (ImGui::GetIO().MousePos.x - left) / (right - left);
  // Read after the drag, so the wheel wins if both happen in one frame. Two steps of 0.05 from a
  // blend of 0.5 ask for 0.6.
  if (s.hovered && gui.wheel_steps != 0) ask.all = c.blend + gui.wheel_steps * fine_step;
  text_at(painter, r.left + 14.0f, y, Anchor::LeftCentre, fmt::format("All at once ({} not locked)", unlocked),
          strong(14.0f), palette::text);
  text_at(painter, left - 16.0f, y, Anchor::RightCentre, "yours", proportional(13.0f), palette::blue);
  text_at(painter, right + 16.0f, y, Anchor::LeftCentre, c.other_name, proportional(13.0f), palette::violet);
  track(painter, left, right, y, std::clamp(c.blend, 0.0, 1.0), 3.0f, 6.0f, 8.0f, s.hovered || s.held);
  text_at(painter, r.right - 4.0f, y, Anchor::RightCentre, percent_text(std::clamp(c.blend, 0.0, 1.0)),
          monospace(13.0f), palette::text);
  words("Tick a row's lock box to keep it where you set it by hand.", proportional(13.0f), palette::dim);
  space(2.0f);
}

// Takes 24 of height, the figure list_height counts for a heading; change both together.
void heading_line(std::string_view heading) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float wide = ImGui::GetContentRegionAvail().x;
  ImGui::Dummy(ImVec2(wide, 24.0f));
  ImDrawList* painter = ImGui::GetWindowDrawList();
  text_at(painter, at.x + 4.0f, at.y + 12.0f + 3.0f, Anchor::LeftCentre, heading, strong(13.0f), palette::gold);
  painter->AddLine(ImVec2(at.x + 4.0f, at.y + 23.0f), ImVec2(at.x + wide - 8.0f, at.y + 23.0f), paint(palette::line));
}

// One differing slider, 26 tall as list_height counts it. The row keeps no state: its position is
// worked out afresh from the current sound, so it follows changes made elsewhere, and what the
// user does goes into `ask`.
void slider_row(Gui& gui, const Compare& c, std::string_view name, std::size_t index, double fine_step,
                CompareAsk& ask) {
  const App& app = *gui.app;
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float wide = ImGui::GetContentRegionAvail().x - 12.0f;
  ImGui::Dummy(ImVec2(wide, 26.0f));
  const Rect r{at.x, at.y, at.x + wide, at.y + 26.0f};
  const float left = r.left + 300.0f, right = r.right - 230.0f, y = r.centre_y();
  const double t = compare_position(c, app.sound().params(), name);
  // Each row uses the same two names, "track" and "lock"; the index on the id stack tells the rows
  // apart.
  ImGui::PushID(static_cast<int>(index));
  const Sense s = sense(ImGui::GetID("track"), {left - 8.0f, r.top + 4.0f, right + 8.0f, r.bottom - 4.0f});
  const Rect lock{r.left + 4.0f, y - 7.0f, r.left + 18.0f, y + 7.0f};
  // The box is 14 square and its sensitive area 3 larger on each side, which makes it easier to
  // hit.
  const Sense l = sense(ImGui::GetID("lock"), {lock.left - 3.0f, lock.top - 3.0f, lock.right + 3.0f, lock.bottom + 3.0f});
  ImGui::PopID();
  if (s.held && gui.pointer_active && right > left)
    ask.row = std::pair{std::string(name), std::clamp((ImGui::GetIO().MousePos.x - left) / (right - left), 0.0f, 1.0f)};
  // Starts from where the slider stands now, and replaces a drag noted in the same frame.
  if (s.hovered && gui.wheel_steps != 0) ask.row = std::pair{std::string(name), t + gui.wheel_steps * fine_step};
  if (l.hovered) ImGui::SetTooltip("locked: the row above (All at once) leaves it where you set it");
  // Just the name is passed on. Whether the row is locked is read back from c.marked below.
  if (l.clicked) ask.lock = std::string(name);
  ImDrawList* painter = ImGui::GetWindowDrawList();
  // Painted before the texts and the track, since the draw list paints in order and a later fill
  // would cover them.
  if (s.hovered || s.held) painter->AddRectFilled(ImVec2(r.left, r.top), ImVec2(r.right, r.bottom), paint(kRowHover), 3.0f);
  const bool locked = std::ranges::find(c.marked, name) != c.marked.end();
  painter->AddRect(ImVec2(lock.left, lock.top), ImVec2(lock.right, lock.bottom), paint(l.hovered ? palette::white : palette::dim),
                   2.0f);
  if (locked)
    painter->AddRectFilled(ImVec2(lock.left + 3.0f, lock.top + 3.0f), ImVec2(lock.right - 3.0f, lock.bottom - 3.0f),
                           paint(palette::gold), 1.0f);
  text_at(painter, r.left + 28.0f, y, Anchor::LeftCentre, knobs::label(name), proportional(13.5f),
          locked ? palette::gold : palette::text);
  text_at(painter, left - 16.0f, y, Anchor::RightCentre, side_text(c.own, name), monospace(12.5f), palette::blue);
  text_at(painter, right + 16.0f, y, Anchor::LeftCentre, side_text(c.other, name), monospace(12.5f), palette::violet);
  // The current value and its place between the sides, dimmed while the slider still stands at
  // yours.
  text_at(painter, r.right - 4.0f, y, Anchor::RightCentre,
          fmt::format("{}  {}", side_text(app.sound().params(), name), percent_text(t)), monospace(12.5f),
          t > 0.0 ? palette::text : palette::dim);
  painter->AddLine(ImVec2(left, y), ImVec2(right, y), paint(palette::line), 2.0f);
  // The end dots come before the track, so that the knob lies over them at 0% and 100%.
  painter->AddCircleFilled(ImVec2(left, y), 4.0f, paint(palette::blue));
  painter->AddCircleFilled(ImVec2(right, y), 4.0f, paint(palette::violet));
  track(painter, left, right, y, t, 2.0f, 4.0f, 6.0f, s.hovered || s.held);
}

// One choice for all the differences that have no slider, shown as a pair of buttons because
// values such as a seed cannot be blended. The side in use is worked out by seed_theirs on each
// frame.
void seed_row(const App& app, const Compare& c, CompareAsk& ask) {
  heading_line("Not on the screen");
  // An empty item 14 wide that indents the row; the SameLine after it adds no gap.
  ImGui::Dummy(ImVec2(14.0f, 22.0f));
  ImGui::SameLine(0.0f, 0.0f);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(272.0f, 22.0f));
  words_in({at.x, at.y, at.x + 272.0f, at.y + 22.0f}, "Character seed, and the settings not on the panels",
           proportional(13.5f), palette::text);
  const bool theirs = seed_theirs(c, app.sound().params());
  ImGui::SameLine();
  // As in the listening row, the button is called first so that it is drawn in either state, and
  // the side in use asks for nothing.
  if (button_of("Yours", theirs ? palette::field : palette::selected_switch) && theirs) ask.seed = Side::Yours;
  ImGui::SameLine();
  if (button_of(fmt::format("{}'s", c.other_name), theirs ? palette::selected_switch : palette::field) && !theirs)
    ask.seed = Side::Theirs;
  ImGui::SameLine();
  hint_of("One or the other: a seed has no in-between.");
}

}  // namespace

namespace {

// How tall the list's content is: 24 for each distinct heading, 26 for each row, the seed's
// heading and row among them.
float list_height(const Compare& c) {
  // The headings are counted without repeats, while box_body draws one wherever the heading
  // changes. The two agree as long as the rows of one heading stand together in c.differing. Two
  // headings, three rows and the seed give 48 + 78 + 50 = 176.
  std::vector<std::string_view> headings;
  for (const auto& [heading, name] : c.differing) headings.push_back(heading);
  std::ranges::sort(headings);
  // unique drops only neighbours that are equal, hence the sort before it. The range it returns
  // begins where the distinct headings end.
  const auto distinct = static_cast<float>(std::ranges::distance(headings.begin(), std::ranges::unique(headings).begin()));
  const float seed = c.hidden_differences ? 24.0f + 26.0f : 0.0f;
  return std::min(distinct * 24.0f + static_cast<float>(c.differing.size()) * 26.0f + seed, 480.0f);
}

void closing_row(Answer& out, CompareAsk& ask) {
  space(8.0f);
  // Asks for Cancel although the sliders stay: they were set as they were moved, so closing has
  // nothing left to apply.
  if (button_of("Keep and close", palette::tick_green)) out.ask(ActionKind::Cancel);
  // IsItemHovered speaks of the last item, so each of these has to follow its button directly.
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("The sliders stay as set here. Undo afterwards takes them all back.");
  ImGui::SameLine();
  if (button_of("Put all back", palette::field)) ask.put_back = true;
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Every slider back to yours, as when this was opened.");
  ImGui::SameLine();
  if (button_of("Save as new preset…", palette::field)) ask.save_new = true;
  ImGui::SameLine();
  if (button_of("Compare with another…", palette::field)) out.ask(ActionKind::CompareWith);
  ImGui::SameLine();
  hint_of("Esc: keep and close");
}

}  // namespace

std::string box_title(const App& app, const CompareBox&) {
  const auto& c = app.sound().compare();
  return c ? fmt::format("Compare {} with {}", c->own_name, c->other_name) : std::string("Compare");
}

// At the top, without a backdrop, so that the keyboard under it stays playable.
std::optional<PopUp::Look> box_look(const App& app, const CompareBox&) {
  if (!app.sound().compare()) return std::nullopt;
  return PopUp::Look{.backdrop = false, .place = PopUp::Place::Top, .width = 1060.0f};
}

// Draws the box from the comparison and the current sound, collects what the user did in one
// CompareAsk and hands that over as a step. Nothing is changed while drawing.
void box_body(Gui& gui, const CompareBox&, Answer& out) {
  App& app = *gui.app;
  if (!app.sound().compare()) return;
  // A reference into the app's own state, read until the end of the function; ending the
  // comparison in between would leave it dangling.
  const Compare& c = *app.sound().compare();
  const ImGuiIO& io = ImGui::GetIO();
  // The share of the way from yours to theirs that one wheel step moves: 1% when fine, otherwise
  // 5%.
  const double fine_step = app.view().fine() || io.KeyShift || io.KeyCtrl || io.KeyAlt ? 0.01 : 0.05;
  body_width(1060.0f);
  listening_row(app, c, out);
  if (c.preset_flag)
    words(fmt::format("{} has layers: compared with its first layer.", c.other_name), proportional(13.0f), palette::dim);
  space(4.0f);
  // The differences off the panels count as one, like the single row they get. The text then reads
  // "1 slider differs" or "3 sliders differ".
  const std::size_t n = c.differing.size() + (c.hidden_differences ? 1 : 0);
  words(n == 0 ? std::string("No slider differs: the two are the same piano.")
               : fmt::format("{} slider{} differ{}. Each row goes from yours on the left to {}'s on the right: drag "
                             "it, or turn the wheel over it.",
                             n, n == 1 ? "" : "s", n == 1 ? "s" : "", c.other_name),
        proportional(13.5f), palette::text);
  space(4.0f);
  CompareAsk ask;
  const auto unlocked = static_cast<std::size_t>(std::ranges::count_if(c.differing, [&](const auto& d) {
    return std::ranges::find(c.marked, d.second) == c.marked.end();
  }));
  // With each row locked, or none at all, the common slider would move nothing, so it is left out.
  if (unlocked > 0) all_row(gui, c, unlocked, fine_step, ask);

  // As tall as the content, but no taller than the window leaves after 150 for the rest. An area
  // of 500 leaves 350, and a longer list scrolls in that; the limit does not fall below 72.
  const float tall = std::min(list_height(c), std::clamp(PopUp::area_height() - 150.0f, 72.0f, 480.0f));
  if (tall > 0.0f) {
    // No vertical spacing between the items, because list_height adds up bare row heights.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0.0f));
    if (ImGui::BeginChild("sliders", ImVec2(1060.0f, tall), false)) {
      std::string_view heading;
      for (std::size_t i = 0; i < c.differing.size(); ++i) {
        const auto& [h, name] = c.differing[i];
        // The first row is tested by its index, as a first heading that is empty would equal the
        // starting value.
        if (i == 0 || h != heading) heading_line(h);
        heading = h;
        slider_row(gui, c, name, i, fine_step, ask);
      }
      if (c.hidden_differences) seed_row(app, c, ask);
    }
    // ImGui wants EndChild even when BeginChild returned false, so it stands outside the if.
    ImGui::EndChild();
    ImGui::PopStyleVar();
  }
  closing_row(out, ask);
  // Captures `ask` by value, since the step is run after this function's locals are gone.
  out.step = [ask](App& a) { a.compare_answer(ask); };
}

// Enter and Escape both close and keep the sliders, so neither of them undoes anything. Keys act
// on the app at once and not through an Answer.
void box_keys(Gui& gui, CompareBox&, const Key& key, std::uint8_t) {
  App& app = *gui.app;
  if (key.kind == KeyKind::Enter || key.kind == KeyKind::Escape) return app.end_compare();
  if (key.kind == KeyKind::Tab) return app.run_action(Action{.kind = ActionKind::CompareSwitch});
  if (key.kind == KeyKind::Char && key.c == U' ') app.run_action(Action{.kind = ActionKind::PlayStop});
}

// Empty on purpose: box_look asks for no backdrop, so there is no press on one to answer.
void box_backdrop(const CompareBox&, Answer&) {}

}  // namespace tessaline::live::gui
