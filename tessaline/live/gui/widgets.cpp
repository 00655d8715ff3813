// Flat buttons, choice fields, the compact slider and the text helpers.
#include "tessaline/live/gui/widgets.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace tessaline::live::gui {

namespace {

ImVec2 top_left(const Rect& r) { return {r.left, r.top}; }
ImVec2 bottom_right(const Rect& r) { return {r.right, r.bottom}; }

// The view need not end in a null, so both ends go to GetID. The id also depends on the window's
// id stack: the same text under another pushed id is another widget.
ImGuiID id_of(std::string_view id) { return ImGui::GetID(id.data(), id.data() + id.size()); }
// The index is hashed with the text's id as the seed, so widgets of one text at different indices
// get ids of their own.
ImGuiID id_of(std::string_view id, std::size_t index) {
  const ImGuiID base = id_of(id);
  const auto i = static_cast<std::uint64_t>(index);
  return ImHashData(&i, sizeof i, base);
}

}  // namespace

Sense sense(ImGuiID id, const Rect& rect) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImVec2 lo = window->DrawList->GetClipRectMin();
  const ImVec2 hi = window->DrawList->GetClipRectMax();
  // Only the visible part reacts; a rectangle spanning nothing (or NaN) senses nothing.
  const Rect visible = rect.intersect({lo.x, lo.y, hi.x, hi.y});
  if (visible.empty()) return {};
  const ImRect bb(top_left(visible), bottom_right(visible));
  // A widget held down stays the active one while it is drawn. The toolkit keeps an id alive
  // when GetID makes it; one hashed with an index ("pedal", 0) is not, and its drag would be
  // let go after the first frame.
  ImGui::KeepAliveID(id);
  if (!ImGui::ItemAdd(bb, id)) return {};
  Sense s;
  // By default the toolkit reports the click when the button is let go over the item. In that
  // frame held is already false, which small_slider allows for.
  s.clicked = ImGui::ButtonBehavior(bb, id, &s.hovered, &s.held);
  return s;
}

ImU32 paint(Colour colour) { return ImGui::GetColorU32(colour.im()); }

void text_at(ImDrawList* painter, float x, float y, Anchor anchor, std::string_view text, const Font& font,
             Colour colour) {
  ImFont* f = im_font(font);
  const ImVec2 size = f->CalcTextSizeA(font.size, 1e30f, 0.0f, text.data(), text.data() + text.size());
  float left = x;
  if (anchor == Anchor::Centre) left = x - size.x * 0.5f;
  if (anchor == Anchor::RightCentre) left = x - size.x;
  painter->AddText(f, font.size, ImVec2(left, y - size.y * 0.5f), paint(colour), text.data(),
                   text.data() + text.size());
}

namespace {

bool flat_button(ImGuiID id, const Rect& rect, std::string_view text, Colour fill, Colour text_colour,
                 std::string_view hover) {
  const Sense s = sense(id, rect);
  // The length goes in with the text because a view need not be terminated, and the fixed format
  // keeps a percent sign in the text from being read as a directive.
  if (s.hovered && !hover.empty()) ImGui::SetTooltip("%.*s", static_cast<int>(hover.size()), hover.data());
  // Held is asked first: a pressed button is normally hovered as well and would otherwise show the
  // weaker shade.
  const Colour shown = s.held ? fill.raised(44) : s.hovered ? fill.raised(22) : fill;
  ImDrawList* painter = ImGui::GetWindowDrawList();
  painter->AddRectFilled(top_left(rect), bottom_right(rect), paint({shown.r, shown.g, shown.b, 255}), 4.0f);
  text_at(painter, rect.centre_x(), rect.centre_y() - 1.0f, Anchor::Centre, text, proportional(13.0f), text_colour);
  return s.clicked;
}

bool choice_field(ImGuiID id, const Rect& rect, std::string_view shown, Colour text_colour) {
  const Sense s = sense(id, rect);
  ImDrawList* painter = ImGui::GetWindowDrawList();
  const Colour fill = s.held ? palette::field_pressed : s.hovered ? palette::field_hovered : palette::field;
  painter->AddRectFilled(top_left(rect), bottom_right(rect), paint(fill), 4.0f);
  // The words keep 8 points from the left edge and 18 from the right, where the triangle stands.
  words_in({rect.left + 8.0f, rect.top - 1.0f, rect.right - 18.0f, rect.bottom - 1.0f}, shown, proportional(13.0f),
           text_colour);
  const float cy = rect.centre_y();
  painter->AddTriangleFilled(ImVec2(rect.right - 15.0f, cy - 2.0f), ImVec2(rect.right - 7.0f, cy - 2.0f),
                             ImVec2(rect.right - 11.0f, cy + 3.0f), paint(palette::dim));
  // 26 is the 8 and 18 points taken off above: a field 120 wide has 94 for its words, so 95 points
  // of text bring up the tooltip. The two places must change together.
  if (s.hovered && text_width(shown, proportional(13.0f)) > rect.width() - 26.0f) {
    ImGui::SetTooltip("%.*s", static_cast<int>(shown.size()), shown.data());
  }
  return s.clicked;
}

}  // namespace

bool button(std::string_view id, const Rect& rect, std::string_view text, Colour fill, Colour text_colour) {
  return flat_button(id_of(id), rect, text, fill, text_colour, {});
}

bool button(std::string_view id, std::size_t index, const Rect& rect, std::string_view text, Colour fill,
            Colour text_colour) {
  return flat_button(id_of(id, index), rect, text, fill, text_colour, {});
}

bool tip_button(std::string_view id, const Rect& rect, std::string_view text, Colour fill, Colour text_colour,
                std::string_view hover) {
  return flat_button(id_of(id), rect, text, fill, text_colour, hover);
}

bool chooser(std::string_view id, const Rect& rect, std::string_view shown, Colour text_colour) {
  return choice_field(id_of(id), rect, shown, text_colour);
}

bool chooser(std::string_view id, std::size_t index, const Rect& rect, std::string_view shown, Colour text_colour) {
  return choice_field(id_of(id, index), rect, shown, text_colour);
}

std::optional<double> small_slider(std::string_view id, const Rect& rect, std::string_view label, double value,
                                   double lowest, double highest, std::string_view value_text, bool enabled) {
  // The label gets 58 points, the value text 34, and the track what is left: a row from 0 to 200
  // has its track from 58 to 166, 108 points.
  const float track_left = rect.left + 58.0f;
  const float track_right = rect.right - 34.0f;
  const float track_width = track_right - track_left;
  const double span = highest - lowest;
  const float cy = rect.centre_y();
  // A track or range spanning nothing has no position to give: such a slider takes no input.
  const bool usable = enabled && track_width > 0.0f && span > 0.0 && std::isfinite(span);
  Sense s;
  // The sensed strip reaches 6 points past the track at both ends, so the round handle (radius
  // 4.5) can be grabbed whole even at an extreme. The clamp in the last line turns those outer
  // points into lowest or highest.
  if (usable) s = sense(id_of(id), {rect.left + 52.0f, rect.top, rect.right - 28.0f, rect.bottom});
  ImDrawList* painter = ImGui::GetWindowDrawList();
  const Colour words = enabled ? palette::text : palette::dim;
  text_at(painter, rect.left, cy, Anchor::LeftCentre, label, proportional(12.5f), words);
  painter->AddLine(ImVec2(track_left, cy), ImVec2(track_right, cy), paint(palette::line), 2.0f);
  if (enabled && track_width > 0.0f) {
    const double ratio = span > 0.0 ? (value - lowest) / span : 0.0;
    // NaN is caught before the clamp, which would pass it through into the drawing coordinates. A
    // value outside the range puts the handle at the nearer end.
    const float f = std::isnan(ratio) ? 0.0f : static_cast<float>(std::clamp(ratio, 0.0, 1.0));
    const float end = track_left + f * track_width;
    painter->AddRectFilled(ImVec2(track_left, cy - 2.0f), ImVec2(end, cy + 2.0f), paint(palette::blue), 2.0f);
    painter->AddCircleFilled(ImVec2(end, cy), 4.5f, paint(s.hovered || s.held ? palette::white : palette::light_blue));
  }
  text_at(painter, rect.right, cy, Anchor::RightCentre, value_text, monospace(12.0f), words);
  // clicked counts too: held is false in the frame of release, and the final pointer position
  // would be lost without it. A pointer without a valid position must not get through, as the
  // clamp would turn it into a real value.
  if (!usable || !(s.held || s.clicked) || !ImGui::IsMousePosValid()) return std::nullopt;
  // With the track from 58 to 166 and a range of 0 to 10, the pointer at 112 gives 0.5 and so the
  // value 5.
  const double x = (static_cast<double>(ImGui::GetIO().MousePos.x) - track_left) / track_width;
  return lowest + span * std::clamp(x, 0.0, 1.0);
}

void words_in(const Rect& rect, std::string_view text, const Font& font, Colour colour) {
  ImDrawList* painter = ImGui::GetWindowDrawList();
  const ImVec2 lo = painter->GetClipRectMin();
  const ImVec2 hi = painter->GetClipRectMax();
  // Nothing of the rectangle shows (or it spans nothing): no text, and no inverted clip.
  const Rect visible = rect.intersect({lo.x, lo.y, hi.x, hi.y});
  if (visible.empty()) return;
  painter->PushClipRect(top_left(visible), bottom_right(visible), false);
  // Placed by the whole rectangle, not by its visible part, so that text scrolled half out of view
  // is cut off rather than shifted.
  text_at(painter, rect.left, rect.centre_y(), Anchor::LeftCentre, text, font, colour);
  painter->PopClipRect();
}

float text_width(std::string_view text, const Font& font) {
  return text_width(text.data(), text.data() + text.size(), font);
}

float width(std::string_view text, Font font) { return text_width(text, font); }

float about_height() {
  // The toolkit's row is as high as its font.
  return 3.0f * 13.5f + 2.0f;
}

}  // namespace tessaline::live::gui
