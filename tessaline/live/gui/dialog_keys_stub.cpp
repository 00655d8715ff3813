// Stand-ins for the boxes' keys until each box's own table lands; keys do nothing meanwhile.
#include "tessaline/live/gui/keys.hpp"

namespace tessaline::live::gui {

void list_key(Gui&, ListBox&, const Key&, std::uint8_t) {}
void save_preset_key(Gui&, TextBox&, const Key&, std::uint8_t) {}
void slot_key(Gui&, LayerBox&, const Key&, std::uint8_t) {}
void curve_editor_key(Gui&, CurveBox&, const Key&, std::uint8_t) {}
void about_key(Gui&, AboutBox&, const Key&, std::uint8_t) {}
void compare_key(Gui&, CompareBox&, const Key&, std::uint8_t) {}
void question_key(Gui&, QuestionBox&, const Key&, std::uint8_t) {}
void video_box_key(Gui&, VideoBox&, const Key&, std::uint8_t) {}
void notice_key(Gui&, NoticeBox&, const Key&, std::uint8_t) {}

}  // namespace tessaline::live::gui
