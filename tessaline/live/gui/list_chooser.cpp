// The list chooser: a titled list of rows, headings among them, chosen by click or key.
#include <algorithm>

#include "tessaline/live/gui/dialog_parts.hpp"
#include "tessaline/live/preset_list.hpp"

namespace tessaline::live::gui {

bool is_heading(const ListItem& row) { return row.value.starts_with(kHeadingPrefix); }

// Clamps the target into the list, then walks on over headings in the direction of travel. If only
// headings lie that way the selection stays put: with a heading at 0 and choices at 1 and 2, Up
// from 1 reaches 0, runs off the top and returns 1.
std::size_t list_move(std::span<const ListItem> rows, std::size_t from, std::ptrdiff_t delta) {
  if (rows.empty() || delta == 0) return from;
  const auto last = static_cast<std::ptrdiff_t>(rows.size()) - 1;
  std::ptrdiff_t at = std::clamp(static_cast<std::ptrdiff_t>(from) + delta, std::ptrdiff_t{0}, last);
  const std::ptrdiff_t way = delta > 0 ? 1 : -1;
  while (at >= 0 && at <= last && is_heading(rows[static_cast<std::size_t>(at)])) at += way;
  if (at < 0 || at > last) return from;
  return static_cast<std::size_t>(at);
}

// A list with nothing but headings, or with no rows, keeps the selection it had; list_end does the
// same.
std::size_t list_home(std::span<const ListItem> rows, std::size_t from) {
  const auto it = std::ranges::find_if_not(rows, is_heading);
  return it == rows.end() ? from : static_cast<std::size_t>(it - rows.begin());
}

std::size_t list_end(std::span<const ListItem> rows, std::size_t from) {
  for (std::size_t i = rows.size(); i-- > 0;)
    if (!is_heading(rows[i])) return i;
  return from;
}

TickPrefix tick_prefix(std::string_view display) {
  if (display.starts_with("( ) ")) return TickPrefix::Empty;
  if (display.starts_with("(•) ")) return TickPrefix::Ticked;
  return TickPrefix::None;
}

std::string_view without_tick(std::string_view display) {
  switch (tick_prefix(display)) {
    case TickPrefix::Empty: return display.substr(4);
    // The bullet takes three bytes in UTF-8, so this prefix is six bytes long where the empty one
    // is four.
    case TickPrefix::Ticked: return display.substr(std::string_view("(•) ").size());
    case TickPrefix::None: break;
  }
  return display;
}

}  // namespace tessaline::live::gui

// Drawing.
#include <imgui.h>

#include "tessaline/live/gui/dialogs.hpp"
#include "tessaline/live/gui/input_map.hpp"

namespace tessaline::live::gui {
namespace {

constexpr Colour kRowHover{37, 40, 46};
constexpr Colour kHeadingBlue{143, 166, 200};
constexpr float kHeadingHeight = 34.0f;
constexpr float kRowHeight = 24.0f;

// A label is the name, then optionally a tab and the description. Without a tab, find gives npos
// and substr returns the whole label.
std::string_view name_part(std::string_view display) { return display.substr(0, display.find('\t')); }
std::optional<std::string_view> description_part(std::string_view display) {
  const auto tab = display.find('\t');
  if (tab == std::string_view::npos) return std::nullopt;
  // A tab with nothing after it gives an empty description, which is not the same as none:
  // list_body's rows still set a column aside for it.
  return display.substr(tab + 1);
}

// Capitals of ASCII letters; other characters as they are.
std::string capitals(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// The longest start of `text` that, with "…", fits `room` points on one line.
std::string cut_to(std::string_view text, float room, const Font& font) {
  if (text_width(text, font) <= room) return std::string(text);
  // Halves the span between lo, the longest start found to fit, and hi, the longest still
  // possible. If no tried start fits, lo stays 0 and the ellipsis stands alone.
  std::size_t lo = 0, hi = text.size();
  while (lo < hi) {
    std::size_t mid = (lo + hi + 1) / 2;
    while (mid > 0 && (static_cast<unsigned char>(text[mid]) & 0xC0) == 0x80) --mid;
    // Stepping back to the start of a multi-byte character can bring mid down to lo or below it.
    // Without this stop the loop would try the same length again and never end.
    if (mid <= lo) break;
    if (text_width(std::string(text.substr(0, mid)) + "…", font) <= room) lo = mid; else hi = mid - 1;
  }
  while (lo > 0 && (static_cast<unsigned char>(text[lo]) & 0xC0) == 0x80) --lo;
  return std::string(text.substr(0, lo)) + "…";
}

// The description box of the preset list: wrapped to `wide` in at most three lines.
std::string three_lines(std::string_view text, float wide, const Font& font) {
  ImFont* f = im_font(font);
  const auto height = [&](std::string_view t) {
    return f->CalcTextSizeA(font.size, 1e30f, wide, t.data(), t.data() + t.size()).y;
  };
  // The limit is measured from the font's own line height; the extra half point keeps rounding
  // from turning a text of exactly three lines into one that is too tall.
  const float most = 3.0f * height("A") + 0.5f;
  if (height(text) <= most) return std::string(text);
  // Here lo fits and hi does not, the whole text having just failed, and the loop ends when they
  // are neighbours. mid may fall inside a character while measuring; the step back after the loop
  // puts the cut on a character's start.
  std::size_t lo = 0, hi = text.size();
  while (lo + 1 < hi) {
    const std::size_t mid = (lo + hi) / 2;
    if (height(std::string(text.substr(0, mid)) + "…") <= most) lo = mid; else hi = mid;
  }
  while (lo > 0 && (static_cast<unsigned char>(text[lo]) & 0xC0) == 0x80) --lo;
  return std::string(text.substr(0, lo)) + "…";
}

void heading_row(ImDrawList* painter, const Rect& r, std::string_view display) {
  const Font font = strong(11.0f);
  const float y = r.bottom - 11.0f;
  float x = r.left + 8.0f;
  const std::string caps = capitals(display);
  // Letter by letter, 1.2 points apart beyond the face's own advance.
  for (std::size_t i = 0; i < caps.size();) {
    // Counts the continuation bytes too, so that a character past ASCII is drawn whole instead of
    // byte by byte.
    std::size_t n = 1;
    while (i + n < caps.size() && (static_cast<unsigned char>(caps[i + n]) & 0xC0) == 0x80) ++n;
    const std::string_view one(caps.data() + i, n);
    text_at(painter, x, y, Anchor::LeftCentre, one, font, kHeadingBlue);
    x += text_width(one, font) + 1.2f;
    i += n;
  }
  // x now stands behind the last letter, so the rule fills whatever width the heading leaves.
  painter->AddLine(ImVec2(x + 9.0f, y), ImVec2(r.right - 8.0f, y), paint(palette::line), 1.0f);
}

// A row clicked: it becomes the selected one, then OK.
void choose(App& app, std::size_t index) {
  // The selection is written first because confirm_dialog works on the open box and may close it;
  // the list must not be touched after that call.
  if (auto* list = app.view().box_as<ListBox>()) list->selected = index;
  app.confirm_dialog();
}

struct Columns {
  float name = 0.0f;  // the name column, with its 24 of room
  // 16 when the list has any heading, so that the choices stand in from it; otherwise 0.
  float indent = 0.0f;
  bool presets = false;
};

// One choosable row; true when hovered.
bool choice_row(ImDrawList* painter, const Rect& r, const ListItem& row, std::size_t index, bool selected,
                const Columns& c, Answer& answer) {
  // The index keeps the rows' ids apart, since each one asks for the same "row" and labels may
  // repeat.
  ImGui::PushID(static_cast<int>(index));
  const Sense s = sense(ImGui::GetID("row"), r);
  ImGui::PopID();
  if (selected) {
    painter->AddRectFilled(ImVec2(r.left, r.top), ImVec2(r.right, r.bottom), paint(palette::selected_switch), 3.0f);
  } else if (s.hovered) {
    painter->AddRectFilled(ImVec2(r.left, r.top), ImVec2(r.right, r.bottom), paint(kRowHover), 3.0f);
  }
  float x = r.left + 8.0f + c.indent;
  const TickPrefix tick = tick_prefix(row.label);
  const std::string_view shown = without_tick(row.label);
  if (tick != TickPrefix::None) {
    tick_mark(painter, {x, r.centre_y() - 7.0f, x + 14.0f, r.centre_y() + 7.0f}, tick == TickPrefix::Ticked, s.hovered);
    x += 24.0f;
  }
  // The preset list shows its description in a box below the rows, so there the name may run to
  // the row's right edge.
  const auto description = c.presets ? std::nullopt : description_part(shown);
  const float name_end = description ? x + c.name - 12.0f : r.right - 8.0f;
  words_in({x, r.top, name_end, r.bottom}, name_part(shown), proportional(13.5f), palette::text);
  if (description) {
    const float left = x + c.name;
    const float room = std::max(10.0f, r.right - 8.0f - left);
    const std::string cut = cut_to(*description, room, proportional(13.0f));
    words_in({left, r.top, left + room, r.bottom}, cut, proportional(13.0f), palette::dim);
    if (s.hovered && cut.size() != description->size())
      ImGui::SetTooltip("%.*s", static_cast<int>(description->size()), description->data());
  }
  // The click is only noted here and carried out later through the answer. The step holds the
  // index and no reference to the row, which may be gone by the time it runs.
  if (s.clicked) answer.step = [index](App& app) { choose(app, index); };
  return s.hovered;
}

void list_body(Gui& gui, const ListBox& box, Answer& answer) {
  const bool presets = box.purpose == ListPurpose::Presets;
  const float wide = presets ? 600.0f : 1180.0f;
  body_width(wide);
  // The title may hold a second part after a line break: box_title shows the first as the box's
  // title, and this shows the rest as a dim line above the rows.
  if (const auto nl = box.title.find('\n'); nl != std::string::npos) {
    words(std::string_view(box.title).substr(nl + 1), proportional(13.0f), palette::dim);
    space(4.0f);
  }
  const std::span<const ListItem> rows = box.items;
  Columns c{.name = 80.0f, .indent = 0.0f, .presets = presets};
  float widest = 0.0f;
  for (const ListItem& row : rows) {
    if (is_heading(row)) {
      c.indent = 16.0f;
      continue;
    }
    widest = std::max(widest, text_width(name_part(without_tick(row.label)), proportional(13.5f)));
  }
  // Headings are left out of the measure. A widest name of 150 gives a column of 174; one of 500
  // is held to 320 and gives 344.
  c.name = std::clamp(widest, 80.0f, 320.0f) + 24.0f;

  // Each row's top within the list, the toolkit's item spacing after each.
  const float gap = ImGui::GetStyle().ItemSpacing.y;
  // One entry more than there are rows: the last is the height of the whole list. With a gap of 4,
  // a heading and two choices give 0, 38, 66 and 94.
  std::vector<float> tops(rows.size() + 1, 0.0f);
  for (std::size_t i = 0; i < rows.size(); ++i)
    tops[i + 1] = tops[i] + (is_heading(rows[i]) ? kHeadingHeight : kRowHeight) + gap;
  const float below = presets ? about_height() + 132.0f : 130.0f;
  // `below` is the height kept for what stands around the rows. An area 700 high leaves 570 for a
  // list other than the presets, and a very low one still leaves 72, with the rest reached by
  // scrolling.
  const float limit = std::clamp(PopUp::area_height() - below, 72.0f, 640.0f);
  const float tall = std::min({tops.back(), limit, 640.0f});

  std::optional<std::size_t> hovered;
  if (!rows.empty() && ImGui::BeginChild("rows", ImVec2(wide, tall), false)) {
    ImDrawList* painter = ImGui::GetWindowDrawList();
    // The cursor's screen position already has the scrolling in it, so a row's place is simply
    // this plus its top.
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float scroll = ImGui::GetScrollY();
    const float shown = ImGui::GetWindowHeight();
    const float right = origin.x + ImGui::GetContentRegionAvail().x;
    // Only the rows inside the scroll area are drawn.
    const auto first = static_cast<std::size_t>(std::upper_bound(tops.begin(), tops.end(), scroll) - tops.begin());
    // upper_bound finds the first row starting below the scroll position, so the one before it may
    // still be partly in view. With tops 0, 38, 66 and 94 and a scroll of 50 it finds 2, and
    // drawing starts at 1.
    for (std::size_t i = first > 0 ? first - 1 : 0; i < rows.size() && tops[i] < scroll + shown; ++i) {
      const float h = is_heading(rows[i]) ? kHeadingHeight : kRowHeight;
      const Rect r{origin.x, origin.y + tops[i], right, origin.y + tops[i] + h};
      if (is_heading(rows[i])) {
        heading_row(painter, r, rows[i].label);
      } else if (choice_row(painter, r, rows[i], i, i == box.selected, c, answer)) {
        hovered = i;
      }
    }
    // Claims the full height, undrawn rows included; without it the scroll range would not reach
    // them. The gap after the last row is taken off.
    ImGui::Dummy(ImVec2(0.0f, std::max(0.0f, tops.back() - gap)));
    // Centres the selected row only when the selection differs from the one last centred. Doing it
    // in every frame would pull the list back whenever the user scrolls away with the wheel.
    if (box.selected < rows.size() && gui.list_seen != box.selected) {
      const float h = is_heading(rows[box.selected]) ? kHeadingHeight : kRowHeight;
      ImGui::SetScrollFromPosY(tops[box.selected] + h * 0.5f - scroll, 0.5f);
      gui.list_seen = box.selected;
    }
  }
  // ImGui wants EndChild even when BeginChild returned false, so this stands outside the block and
  // repeats only the test that guarded BeginChild.
  if (!rows.empty()) ImGui::EndChild();

  if (presets) {
    space(4.0f);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::GetWindowDrawList()->AddLine(at, ImVec2(at.x + wide, at.y), paint(palette::line), 1.0f);
    space(6.0f);
    // The row under the pointer has precedence over the selected one. Headings never count as
    // hovered, and the range test below covers an empty list.
    const std::size_t about = hovered.value_or(box.selected);
    std::string text;
    if (about < rows.size()) text = std::string(description_part(rows[about].label).value_or(""));
    const ImVec2 top = ImGui::GetCursorPos();
    words(three_lines(text, wide, proportional(13.5f)), proportional(13.5f), palette::text, true);
    // The cursor goes to a fixed distance below the text's top, however many lines it took, so the
    // Cancel button does not jump as the pointer passes over the rows.
    ImGui::SetCursorPos(ImVec2(top.x, top.y + about_height() + gap));
  }
  space(8.0f);
  if (button_of("Cancel", palette::field)) answer.ask(ActionKind::Cancel);
  ImGui::SameLine();
  hint_of("Enter or click: choose · Esc: cancel · A letter: the next entry beginning with it");
}

void act(Gui& gui, ActionKind kind) { gui.app->run_action(Action{.kind = kind}); }

// The letter jump's keys: ASCII letters and digits, and any character past ASCII (the App folds
// Unicode letters itself).
bool letter_or_digit(char32_t c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c > 0x7F;
}

bool help(const ListBox& box) { return box.purpose == ListPurpose::Help; }

}  // namespace

std::string box_title(const App&, const ListBox& box) { return box.title.substr(0, box.title.find('\n')); }

// Help 980 wide, the presets 600, the others 1180.
std::optional<PopUp::Look> box_look(const App&, const ListBox& box) {
  PopUp::Look look;
  look.width = help(box) ? 980.0f : box.purpose == ListPurpose::Presets ? 600.0f : 1180.0f;
  return look;
}

void box_body(Gui& gui, const ListBox& box, Answer& answer) {
  if (help(box)) return help_body(gui, answer);
  list_body(gui, box, answer);
}

// The movement keys only write the selection; list_body notices the change when it next draws and
// scrolls to it. Calls that may close or replace the box are each followed by a return, as `box`
// may dangle after them.
void box_keys(Gui& gui, ListBox& box, const Key& key, std::uint8_t) {
  switch (key.kind) {
    case KeyKind::Up: box.selected = list_move(box.items, box.selected, -1); return;
    case KeyKind::Down: box.selected = list_move(box.items, box.selected, 1); return;
    case KeyKind::PageUp: box.selected = list_move(box.items, box.selected, -10); return;
    case KeyKind::PageDown: box.selected = list_move(box.items, box.selected, 10); return;
    case KeyKind::Home: box.selected = list_home(box.items, box.selected); return;
    case KeyKind::End: box.selected = list_end(box.items, box.selected); return;
    case KeyKind::Enter: return gui.app->confirm_dialog();
    case KeyKind::Escape: return act(gui, ActionKind::Cancel);
    case KeyKind::Char:
      // Space confirms in every list, Help included, so it is tested before the letters.
      if (key.c == U' ') return gui.app->confirm_dialog();
      // Help has no letter jump: A alone does something there, opening the About box.
      if (help(box)) {
        if (key.c == U'a') act(gui, ActionKind::About);
        return;
      }
      if (letter_or_digit(key.c)) gui.app->preset_by_letter(key.c);
      return;
    default: return;
  }
}

// Help stays on a click outside it; the other lists cancel.
void box_backdrop(const ListBox& box, Answer& answer) {
  if (!help(box)) answer.ask(ActionKind::Cancel);
}

}  // namespace tessaline::live::gui
