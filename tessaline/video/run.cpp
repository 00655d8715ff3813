/*
 * Carries one video command from its options to the printed result line. The options are first
 * turned into a theme, checked paths, a look and sound settings, and the first one refused ends
 * the run with its message before make::make is called. The job then gets the look, a folder and a
 * function that builds the sound engine. When an output was named, the finished file is renamed to
 * it as the last step before the line is printed.
 */
#include "tessaline/text/path_text.hpp"
#include "tessaline/video/run.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "tessaline-core/util/ascii.hpp"
#include "tessaline-core/util/number_text.hpp"
#include "tessaline/files/same_file.hpp"
#include "tessaline/sound/sound_build.hpp"
#include "tessaline/files/folders.hpp"
#include "tessaline/sound/sound_options.hpp"
#include "tessaline/video/hand.hpp"
#include "tessaline/video/make.hpp"
#include "tessaline/video_ask/song.hpp"

namespace tessaline::video {
namespace {

using tessaline_core::util::ascii_iequals;
using tessaline_core::util::ascii_lower;
using tessaline_core::util::debug_text;

constexpr std::string_view kProgram = "Sorvane";

// Case does not matter, and "dark" is a second name for ondra that the error message leaves out.
std::expected<draw::ThemeName, std::string> theme_of(std::string_view text) {
  if (ascii_iequals(text, "ondra") || ascii_iequals(text, "dark")) return draw::ThemeName::Ondra;
  if (ascii_iequals(text, "warm")) return draw::ThemeName::Warm;
  if (ascii_iequals(text, "light")) return draw::ThemeName::Light;
  return std::unexpected(fmt::format("no theme {}: ondra, warm or light", debug_text(text)));
}

std::expected<draw::PictureLook, std::string> picture_look_of(std::string_view text) {
  const std::string t = ascii_lower(text);
  if (t == "as-is" || t == "as is" || t == "asis") return draw::PictureLook::AsIs;
  if (t == "dim" || t == "dimmed") return draw::PictureLook::Dimmed;
  if (t == "blur" || t == "blurred" || t == "blurred and dimmed") return draw::PictureLook::Blurred;
  return std::unexpected(fmt::format("no picture look {}: as-is, dimmed or blurred", debug_text(text)));
}

// When the absolute path cannot be worked out, the path is kept as given and the run goes on.
std::filesystem::path absolute_or_same(const std::filesystem::path& p) {
  std::error_code ec;
  auto a = std::filesystem::absolute(p, ec);
  return ec ? p : a;
}

// An output that is an input, a folder, a device or a FIFO is refused before any work.
std::optional<std::string> output_refused(const std::filesystem::path& output, const video_ask::VideoArgs& a) {
  // Needs `a.output` to be set. Messages show the path as it was typed, while the tests below use
  // the absolute one.
  const std::string shown = tessaline::text::path_text(*a.output);
  for (const auto* input : {&a.input, a.picture ? &*a.picture : nullptr}) {
    if (input && is_same_file(*input, output))
      return fmt::format("the output {} is the input file {}: choose another path", shown, tessaline::text::path_text(*input));
  }
  // A path that stat cannot reach passes, since an output normally does not exist yet. stat
  // follows links, so a link to a folder is refused as a folder, and /dev/null as not a plain
  // file.
  struct stat st {};
  if (::stat(output.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode))
      return fmt::format("the output {} is a folder: name the video file to write", shown);
    if (!S_ISREG(st.st_mode))
      return fmt::format("the output {} is not a plain file: name the video file to write", shown);
  }
  return std::nullopt;
}

}  // namespace

// `args` is taken by value because its paths are rewritten and its sound options are moved out. An
// empty `guard_part` is allowed.
std::expected<void, std::string> run(video_ask::VideoArgs args, std::FILE* out,
                                     std::function<void(const std::filesystem::path&)> guard_part) {
  auto theme = theme_of(args.theme);
  if (!theme) return std::unexpected(theme.error());
  // Paths are taken against the working folder, as the command line means them.
  args.input = absolute_or_same(args.input);
  if (args.picture) args.picture = absolute_or_same(*args.picture);
  if (auto refused = video_ask::midi_refused(args.input, kProgram)) return std::unexpected(*refused);

  // Kept apart from `args.output`, which stays as typed for the messages and the result line.
  std::optional<std::filesystem::path> output_absolute;
  if (args.output) {
    std::error_code ec;
    output_absolute = std::filesystem::absolute(*args.output, ec);
    if (ec) return std::unexpected(ec.message());
    if (auto refused = output_refused(*output_absolute, args)) return std::unexpected(*refused);
  }

  draw::Look look;
  look.title = args.title ? *args.title : video_ask::title_of(args.input);
  look.second = args.second_line;
  look.tag_line = args.brindlewick ? "Made with Brindlewick + Sorvane" : "Made with Sorvane";
  look.tag = !args.no_tag;
  look.card = !args.no_end_card;
  look.bar = !args.no_progress_bar;
  look.landscape = args.landscape;
  look.theme = *theme;
  // Without a picture the look, position and note colour options are not read here, so a wrong
  // value in them raises no error.
  if (args.picture) {
    auto pl = picture_look_of(args.picture_look);
    if (!pl) return std::unexpected(pl.error());
    // The position comes in thousandths: 250 becomes 0.25, 1200 is held to 1.0 and a negative
    // value to 0.
    const double position = static_cast<double>(std::clamp<std::int64_t>(args.picture_position, 0, 1000)) / 1000.0;
    look.picture = draw::Backdrop{*args.picture, position, *pl};
    // Three cases: unset or empty takes a colour from the photo, "colors" leaves look.note_colour
    // at its default, and anything else must be a hex colour.
    const std::string colour = args.note_color.value_or("");
    if (colour.empty()) {
      auto c = hand::picture_colour(*args.picture);
      if (!c) return std::unexpected(c.error());
      look.note_colour = *c;
    } else if (!ascii_iequals(colour, "colors")) {
      auto c = video_ask::hex_colour(colour);
      if (!c) return std::unexpected(fmt::format("The video's note color must be colors or #RRGGBB, not \u201C{}\u201D.", colour));
      look.note_colour = *c;
    }
  }

  std::filesystem::path folder;
  // The video is made in the output's own folder because rename cannot cross file systems: from
  // another disk it would fail with EXDEV.
  if (output_absolute) folder = output_absolute->parent_path();
  else folder = user_folder() / "videos";

  // The layers and the player settings must be read before `args.sound` is moved into the engine
  // function below.
  auto layers = chosen(args.sound);
  if (!layers) return std::unexpected(layers.error());
  auto params = player_params(args.sound);
  if (!params) return std::unexpected(params.error());

  make::Job job;
  job.midi = args.input;
  job.folder = folder;
  job.look = std::move(look);
  job.hardware_first = !args.software;
  job.guard_part = guard_part;
  // The function owns its sound options, layers and settings, so it does not depend on this
  // frame's variables. The rate is left to the caller, and a fresh engine can be built for each
  // call.
  job.engine = [sound = std::move(args.sound), layers = std::move(*layers), params = std::move(*params)](
                   double rate) { return sound_engine(sound, layers, params, rate); };
  make::Progress progress;
  auto made = make::make(std::move(job), progress);
  if (!made) return std::unexpected(made.error());

  std::string shown = tessaline::text::path_text(made->path);
  if (args.output) {
    // Finished but not yet at --output: a signal now leaves neither it nor a changed output.
    if (guard_part) guard_part(made->path);
    // rename replaces an existing file in one step, so an older video at that path stays whole
    // until the new one takes its place.
    if (::rename(made->path.c_str(), output_absolute->c_str()) != 0)
      return std::unexpected(fmt::format("{}: {}", tessaline::text::path_text(*args.output), std::strerror(errno)));
    shown = tessaline::text::path_text(*args.output);
  }
  // Both times are shown to one decimal, 63.24 as "63.2 s", and the encoder note stands inside the
  // brackets only after a fallback.
  const std::string line = fmt::format("{} ({:.1f} s, made in {:.1f} s{}): {}\n", shown, made->length, made->made_in,
                                       made->fallback ? ", on libx264 after the graphics card's encoder failed" : "",
                                       made->level_note);
  // Written as plain bytes, so a percent sign in a path is not read as a format. The flush gets
  // the line out at once even when `out` is a pipe.
  std::fwrite(line.data(), 1, line.size(), out);
  std::fflush(out);
  return {};
}

}  // namespace tessaline::video
