#pragma once
// The main screen's own colours, beside the widgets' palette.
#include "tessaline/live/gui/palette.hpp"

namespace tessaline::live::gui::colours {

inline constexpr Colour bar{30, 34, 44};           // top bar, meter tracks, file strip
inline constexpr Colour slot_fill{23, 26, 32};     // slot boxes, MIDI out box, pedal tracks
inline constexpr Colour slot_hovered{31, 34, 40};  // a slot box or the MIDI out box under the pointer
inline constexpr Colour disabled{80, 80, 80};      // arrow of a preset button that cannot be used
inline constexpr Colour alert_red{255, 70, 50};    // new dropouts, recorder notes
inline constexpr Colour rec_red{255, 90, 70};      // the Rec button's text, "recording keys"
inline constexpr Colour stop_red{120, 30, 20};     // fill of a button whose click stops what runs
inline constexpr Colour red{220, 40, 30};          // "MUTED", top of the level meter
inline constexpr Colour mute_red{230, 70, 50};     // a slot's M button while the slot is muted
inline constexpr Colour room_blue{70, 150, 255};   // the room slot's button, the Space badge
inline constexpr Colour orange{255, 150, 20};      // the Piano badge
inline constexpr Colour pedal_red{195, 50, 0};     // the pressed part of a pedal bar
inline constexpr Colour dim_fill{34, 38, 48};      // the Play button when no file is loaded
inline constexpr Colour tick{16, 18, 22};          // level meter ticks
inline constexpr Colour outline{92, 98, 110};      // outline of the picture in the sound area
inline constexpr Colour black{0, 0, 0};

}  // namespace tessaline::live::gui::colours
