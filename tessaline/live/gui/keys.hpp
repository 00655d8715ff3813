#pragma once
// The keys of each kind of box. Gui::key sends a key to the main screen's table (key_table.hpp)
// while no box is open, else to the function of the box that is open, and to nothing else.
//
// Thread: the window's only. A box function gets the box inside gui.app->dialog: an action that
// closes or replaces the box (confirm_dialog among them) leaves the reference dangling, so that
// is the function's last use of it.
#include <cstdint>

#include "tessaline/live/app.hpp"
#include "tessaline/live/gui/gui.hpp"

namespace tessaline::live::gui {

void list_key(Gui& gui, ListBox& box, const Key& key, std::uint8_t modifiers);
void save_preset_key(Gui& gui, TextBox& box, const Key& key, std::uint8_t modifiers);
void slot_key(Gui& gui, LayerBox& box, const Key& key, std::uint8_t modifiers);
void curve_editor_key(Gui& gui, CurveBox& box, const Key& key, std::uint8_t modifiers);
void about_key(Gui& gui, AboutBox& box, const Key& key, std::uint8_t modifiers);
void compare_key(Gui& gui, CompareBox& box, const Key& key, std::uint8_t modifiers);
void question_key(Gui& gui, QuestionBox& box, const Key& key, std::uint8_t modifiers);
void video_box_key(Gui& gui, VideoBox& box, const Key& key, std::uint8_t modifiers);
void notice_key(Gui& gui, NoticeBox& box, const Key& key, std::uint8_t modifiers);

}  // namespace tessaline::live::gui
