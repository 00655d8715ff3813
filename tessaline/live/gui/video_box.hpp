#pragma once
// The video box's views in the pop-up, by stage (its operations are in dialogs.hpp; what they
// answer goes to App::video_box after drawing). The window's thread only.
#include <filesystem>
#include <optional>
#include <string>

#include "tessaline/live/app.hpp"

namespace tessaline::live::gui {

// The preview of the box's picture (made by VideoBox::thumb) with the frame over the part the
// video shows; with the eyedropper on, a click or drag over it takes the note colour from there.
void copy_ui(video_ask::VideoBox& box, bool eyedropper);

// The picture position after this frame's keys on the focused slider: 50 a press of Right or
// Down, back for Left or Up; then End 1000, or else Home 0. Not clamped.
struct SliderKeys {
  int forward = 0, back = 0;
  bool end = false, home = false;
};
std::int64_t position_after_keys(std::int64_t before, const SliderKeys& keys);

// The choosing stage's rows for a picture with its preview: the position row, and the note
// colour rows with the preview under them.
void position_row(video_ask::VideoBox& box);
void note_rows(App& app, VideoBox& box);
// The colour chooser's answer, taken once it has come.
void take_colour(VideoBox& box);

// "Choose color…": the colour chooser opened from the shown colour (once; none while one is open).
void open_colour_chooser(App& app, VideoBox& box);

// "Choose picture…": the picture chooser opened (once; none while one is open), starting in the
// folder of the picture chosen. Its answer is taken by the body in a later frame.
void open_picture_chooser(App& app, VideoBox& box);

// The length of the video of a song `song_seconds` long: with the closing seconds, rounded to
// whole seconds, "{}:{:02}"; "unknown" when the song could not be read.
std::string video_length_text(std::optional<double> song_seconds, bool card);
// "Making your video of {file}… {percent}%", with ", " and the time left when it is known.
std::string making_text(const std::filesystem::path& midi, const video_ask::Making& making);

}  // namespace tessaline::live::gui
