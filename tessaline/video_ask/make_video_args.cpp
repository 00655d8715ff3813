/*
 * Declares the command line options for making a video, copies the given ones into a MakeVideoArgs
 * and turns that into a Request. The option ids join the steps: add_make_video_args registers them
 * and read_make_video_args looks values up by the same strings, so an id must change in both
 * places. Words such as the switches are carried as plain text and judged in request(), where a
 * bad one becomes a message inside the Request.
 */
#include "tessaline/video_ask/make_video_args.hpp"

#include "tessaline/args/readers.hpp"
#include "tessaline/text/utf8_text.hpp"
#include "tessaline/video_ask/song.hpp"

namespace tessaline::video_ask {
namespace {

constexpr std::uint32_t kLoopback = platform::net::kLoopback;

// Refuses an empty path and nothing else; whether the file exists is not looked at here.
args::Reader path_reader() {
  return [](std::string_view w) -> std::expected<void, std::string> {
    if (w.empty()) return std::unexpected(std::string("a path may not be empty"));
    return {};
  };
}

// An option that is refused without --make-video.
args::Arg needing(std::string id, std::string name, std::string value, std::string help) {
  return args::Arg{.id = std::move(id),
                   .long_name = std::move(name),
                   .value_name = std::move(value),
                   .help = std::move(help),
                   .requires_given = {"make_video"},
                   .text = true};
}

// Keeps an option left out (nothing) apart from one held as an empty string; request() relies on
// this when it chooses the title.
std::optional<std::string> text_of(const args::Matches& m, std::string_view id) {
  if (const std::string* v = m.one(id)) return *v;
  return std::nullopt;
}

}  // namespace

void add_make_video_args(std::vector<args::Arg>& args) {
  args.push_back({.id = "make_video",
                  .long_name = "make-video",
                  .value_name = "FILE",
                  .help = "Make a song video of this MIDI file (Brindlewick's Make video…)",
                  .reader = path_reader()});
  args.push_back(needing("title", "title", "TITLE", "The video's title (with --make-video)"));
  args.push_back(needing("second_line", "second-line", "SECOND_LINE", "The line under the title (with --make-video)"));
  args.push_back(needing("colors", "colors", "COLORS", "The colors: Ondra, Warm or Light (with --make-video)"));
  // Written out without needing(), as is reply_port below: both also go with --picture-color,
  // where requiring make_video would refuse them.
  args.push_back({.id = "shape",
                  .long_name = "shape",
                  .value_name = "SHAPE",
                  .help = "vertical or landscape (with --make-video or --picture-color)",
                  .text = true});
  args.push_back(needing("folder", "folder", "FOLDER",
                         "Where the video is saved: brindlewick (Documents/Brindlewick/videos) or sorvane "
                         "(Documents/Sorvane/videos, the first) (with --make-video)"));
  args.push_back(needing("tag", "tag", "TAG", "The \"Made with\" line along the bottom: on or off (with --make-video)"));
  args.push_back(needing("end_card", "end-card", "END_CARD", "The end card: on or off (with --make-video)"));
  args.push_back(needing("progress_bar", "progress-bar", "PROGRESS_BAR",
                         "The progress bar under the title: on or off (with --make-video)"));
  args::Arg picture = needing("picture", "picture", "FILE",
                              "A JPEG or PNG picture behind the falling notes, by its whole path (with --make-video)");
  // Still requires make_video through needing(), but takes the same reader as make_video itself,
  // so an empty path is refused here too.
  picture.text = false;
  picture.reader = path_reader();
  args.push_back(std::move(picture));
  args::Arg position = needing("picture_position", "picture-position", "0..1000",
                               "Which part of the picture the video shows, 0 to 1000 along the cropped direction (0 "
                               "the left or top edge, 500 the middle, as when left out; out of range: clamped) (with "
                               "--make-video)");
  // The help promises clamping, so no range is given here, and negative numbers have to be let
  // through. reply_port differs: it passes its range to the reader.
  position.reader = args::signed_reader();
  position.hyphen = args::Hyphen::Negative;
  args.push_back(std::move(position));
  args.push_back(needing("note_color", "note-color", "#RRGGBB",
                         "The falling notes' and lit keys' colour with a picture: #RRGGBB, or colors (the theme's, as "
                         "when left out) (with --make-video)"));
  args.push_back({.id = "reply_port",
                  .long_name = "reply-port",
                  .value_name = "REPLY_PORT",
                  .help = "Send the video's news (/tl/video), or the picture's colour (/tl/picture_color), to this "
                          "UDP port on 127.0.0.1 (with --make-video or --picture-color)",
                  .reader = args::whole_reader(0, 65535)});
}

MakeVideoArgs read_make_video_args(const args::Matches& m) {
  MakeVideoArgs a;
  if (const std::string* p = m.one("make_video")) a.make_video = std::filesystem::path(*p);
  a.title = text_of(m, "title");
  a.second_line = text_of(m, "second_line");
  a.colors = text_of(m, "colors");
  a.shape = text_of(m, "shape");
  a.folder = text_of(m, "folder");
  a.tag = text_of(m, "tag");
  a.end_card = text_of(m, "end_card");
  a.progress_bar = text_of(m, "progress_bar");
  if (const std::string* p = m.one("picture")) a.picture = std::filesystem::path(*p);
  // The matches hold text, so the number is read again here; text that does not parse leaves the
  // field unset.
  if (const std::string* p = m.one("picture_position"))
    if (auto v = args::read_signed(*p)) a.picture_position = *v;
  // The same bounds as the option's own reader. They also keep the cast exact, as 65535 is the
  // largest std::uint16_t.
  if (const std::string* p = m.one("reply_port"))
    if (auto v = args::read_whole(*p, 0, 65535)) a.reply_port = static_cast<std::uint16_t>(*v);
  a.note_color = text_of(m, "note_color");
  return a;
}

std::optional<Request> MakeVideoArgs::request() const {
  if (!make_video) return std::nullopt;
  Request r;
  r.midi = *make_video;
  // A given title wins even when it is empty; only a missing one is replaced by title_of the MIDI
  // path. Either is cut to kLongestTitle.
  r.title = std::string(text::first_characters(title ? *title : title_of(*make_video), kLongestTitle));
  r.folder = folder_sent(folder);
  // Not among the values read_make_video_args fills in; it is passed on as this object holds it.
  r.preset = preset;
  Sent sent{.second = second_line, .colours = colors, .shape = shape};
  // The switches first: a bad switch word is the message, whatever else is wrong.
  const std::pair<const std::optional<std::string>*, std::optional<bool>*> switches[] = {
      {&tag, &sent.tag}, {&end_card, &sent.card}, {&progress_bar, &sent.bar}};
  // The table's order decides which message is given: when the words for the tag and the end card
  // are both bad, it is the tag's. The pairs hold pointers, so a good word lands directly in
  // `sent`, and a switch left out stays unset, which is not the same as off.
  for (const auto& [word, field] : switches) {
    if (!*word) continue;
    auto v = on_off(**word);
    if (!v) {
      r.choices = v.error();
      break;
    }
    *field = *v;
  }
  // A string in `choices` is the message of a bad switch. Going on would let the result of
  // choices_sent replace it.
  if (!std::holds_alternative<std::string>(r.choices)) {
    if (picture) sent.picture = text::lossy_utf8(picture->native());
    sent.note = note_color;
    sent.position = picture_position;
    auto c = choices_sent(sent);
    if (c) r.choices = std::move(*c);
    else r.choices = c.error();
  }
  // Set even when `choices` holds a message, so whoever takes the request has the message and the
  // reply address together. Without a port, `reply` is left as it was.
  if (reply_port) r.reply = platform::net::Address{kLoopback, *reply_port};
  return r;
}

}  // namespace tessaline::video_ask
