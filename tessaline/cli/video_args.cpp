/*
 * Declares the video command's options and turns the parser's matches into the video's record. The
 * two sides meet only through the option ids: one function pushes "picture_look" and the other
 * looks it up, so an id has to change in both. The sound options are added and read by their own
 * pair of functions, called from here. Reading stops at the first error and returns its text, so a
 * caller never gets a half-filled record.
 */
#include "tessaline/cli/video_args.hpp"

#include "tessaline/args/readers.hpp"

namespace tessaline::cli {
namespace {

// Refuses an empty word and nothing else; whether the file exists is not looked at here.
args::Reader path_reader() {
  return [](std::string_view w) -> std::expected<void, std::string> {
    if (w.empty()) return std::unexpected(std::string("a path may not be empty"));
    return {};
  };
}

// Sets no value name, reader or default. Options made this way are read back by comparing their
// text with "true".
args::Arg flag(std::string id, std::string name, std::string help) {
  return args::Arg{.id = std::move(id), .long_name = std::move(name), .help = std::move(help)};
}

}  // namespace

void add_video_args(std::vector<args::Arg>& args) {
  args.push_back({.id = "input", .value_name = "INPUT", .help = "Input MIDI file", .reader = path_reader(),
                  .required = true});
  // Has no default, so its absence can be told apart from a given path and the record's own value
  // then stands.
  args.push_back({.id = "output",
                  .long_name = "output",
                  .short_name = 'o',
                  .value_name = "OUTPUT",
                  .help = "The video file to write (.mp4); else into the videos folder, named from the title and date",
                  .reader = path_reader()});
  add_sound_args(args);
  args.push_back({.id = "title",
                  .long_name = "title",
                  .value_name = "TITLE",
                  .help = "The title at the top (else the file's name)",
                  .text = true});
  args.push_back({.id = "second_line",
                  .long_name = "second-line",
                  .value_name = "SECOND_LINE",
                  .help = "The line under the title",
                  .text = true});
  // Taken as plain text: neither this option nor read_video_args compares it with the names in the
  // help, so a new theme needs only the help changed here.
  args.push_back({.id = "theme",
                  .long_name = "theme",
                  .value_name = "THEME",
                  .help = "The colours: ondra, warm or light",
                  .default_value = "ondra",
                  .text = true});
  args.push_back(flag("landscape", "landscape", "Landscape 1920x1080 instead of vertical 1080x1920"));
  args.push_back(flag("no_tag", "no-tag", "Leave out the \"Made with\" line along the bottom"));
  args.push_back(flag("no_end_card", "no-end-card", "Leave out the end card"));
  args.push_back(flag("no_progress_bar", "no-progress-bar", "Leave out the progress bar under the title"));
  args.push_back(flag("brindlewick", "brindlewick",
                      "The song came from the companion composing program: the \"Made with\" line names it beside "
                      "Sorvane"));
  args.push_back(flag("software", "software", "Encode with libx264 on the processor, not a graphics card's encoder"));
  args.push_back({.id = "picture",
                  .long_name = "picture",
                  .value_name = "FILE",
                  .help = "A JPEG or PNG picture behind the falling notes",
                  .reader = path_reader()});
  // The default gives this option a value even when no picture is named, which is why it is read
  // with need() along with the theme.
  args.push_back({.id = "picture_look",
                  .long_name = "picture-look",
                  .value_name = "PICTURE_LOOK",
                  .help = "How the picture is shown: as-is, dimmed or blurred (blurred and dimmed)",
                  .default_value = "as-is",
                  .requires_given = {"picture"},
                  .text = true});
  // The signed reader and the hyphen setting go together, so that a word such as -20 can be a
  // value and not be taken for an option. Nothing in this file clamps it: -20 goes into the record
  // as -20.
  args.push_back({.id = "picture_position",
                  .long_name = "picture-position",
                  .value_name = "0..1000",
                  .help = "Which part of the picture the video shows: 0 to 1000 along the cropped direction (0 the "
                          "left or top edge, 500 the middle; out of range, clamped)",
                  .default_value = "500",
                  .reader = args::signed_reader(),
                  .hyphen = args::Hyphen::Negative});
  // Deliberately different from "colors": leaving the option out means the picture's own colour,
  // so a default here would lose that case.
  args.push_back({.id = "note_color",
                  .long_name = "note-color",
                  .value_name = "colors|#RRGGBB",
                  .help = "The falling notes' and lit keys' colour with the picture: #RRGGBB, or colors (the "
                          "theme's); left out, the picture's own colour",
                  .requires_given = {"picture"},
                  .text = true});
}

// Options that may be absent are read with one(), where a null pointer leaves the record's field
// untouched. Those that are required, have a default or are flags go through need(), whose error
// is passed on.
std::expected<video_ask::VideoArgs, std::string> read_video_args(const args::Matches& m) {
  video_ask::VideoArgs a;
  auto input = m.need("input");
  if (!input) return std::unexpected(input.error());
  a.input = *input;
  if (const std::string* o = m.one("output")) a.output = std::filesystem::path(*o);
  auto sound = read_sound_args(m);
  if (!sound) return std::unexpected(sound.error());
  a.sound = std::move(*sound);
  if (const std::string* t = m.one("title")) a.title = *t;
  if (const std::string* t = m.one("second_line")) a.second_line = *t;
  // Each id is paired with a pointer to its field, so another text option with a default needs
  // only one more pair.
  for (const auto& [id, field] : {std::pair{"theme", &a.theme}, std::pair{"picture_look", &a.picture_look}}) {
    auto v = m.need(id);
    if (!v) return std::unexpected(v.error());
    *field = *v;
  }
  // The same pairing for the on/off options; any text other than "true" leaves the field false.
  for (const auto& [id, field] :
       {std::pair{"landscape", &a.landscape}, std::pair{"no_tag", &a.no_tag}, std::pair{"no_end_card", &a.no_end_card},
        std::pair{"no_progress_bar", &a.no_progress_bar}, std::pair{"brindlewick", &a.brindlewick},
        std::pair{"software", &a.software}}) {
    auto v = m.need(id);
    if (!v) return std::unexpected(v.error());
    *field = *v == "true";
  }
  if (const std::string* p = m.one("picture")) a.picture = std::filesystem::path(*p);
  auto position = m.need("picture_position");
  if (!position) return std::unexpected(position.error());
  // The fallback repeats the default declared in add_video_args, so the two 500s should be kept
  // equal.
  a.picture_position = args::read_signed(*position).value_or(500);
  if (const std::string* c = m.one("note_color")) a.note_color = *c;
  return a;
}

}  // namespace tessaline::cli
