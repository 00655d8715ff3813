// Song videos from the window, the companion program and the command line: requests opened or
// refused, the video box's answers, the run started through the video module and followed
// until its outcome.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "platform/folders.hpp"
#include "tessaline-core/util/numeric.hpp"
#include "tessaline/files/folders.hpp"
#include "tessaline/files/guarded_names.hpp"
#include "tessaline/live/app.hpp"
#include "tessaline/live/desktop_calls.hpp"
#include "tessaline/live/renders.hpp"
#include "tessaline/sound/sound_build.hpp"
#include "tessaline/sound/sound_options.hpp"
#include "tessaline/text/path_text.hpp"
#include "tessaline/text/utf8_text.hpp"
#include "tessaline/video_ask/places.hpp"
#include "tessaline/video_ask/song.hpp"

namespace tessaline::live {

namespace fs = std::filesystem;
using tessaline_core::util::sat_cast;

namespace {

constexpr std::string_view kProgram = "Sorvane";
// The rate handed to sound_heard when the sound is copied; heard_engine later writes the rate it
// is called with over it.
constexpr double kVideoRate = 48000.0;

// Where a video of `folder` goes: the companion program's videos folder, or the own one, "videos"
// beside the recordings: the user folder's only when the home is the user folder, not when it was
// found beside the program or named by TESSALINE_HOME.
fs::path videos_folder(const std::expected<std::optional<video_ask::VideoFolder>, std::string>& folder,
                       const fs::path& recordings) {
  // An error in `folder` or an empty choice both fall through to the own folder; open_video has
  // already refused the error. For the companion the documents folder comes first, then the data
  // home, then the temporary folder.
  if (folder && *folder == video_ask::VideoFolder::Companion) {
    if (auto docs = platform::documents_folder()) return *docs / "Brindlewick" / "videos";
    if (auto data = platform::data_home()) return *data / "brindlewick" / "videos";
    std::error_code ec;
    return fs::temp_directory_path(ec) / "brindlewick" / "videos";
  }
  // Only the last part of the path is replaced: "/a/recordings" gives "/a/videos".
  return fs::path(recordings).replace_filename("videos");
}

// A saved video that the desktop could not open or show at once: the reason, and where it is.
DesktopWording video_failed(const fs::path& video) {
  // The path's text is captured by value, so the wording doesn't need `video` after this returns.
  return [shown = text::path_text(video)](std::string_view error) {
    return fmt::format("{}. The video is {}.", without_full_stops(std::string(error)), shown);
  };
}

// Flattens the box's choices into the plain values the job carries. The two titles lose the blanks
// at their ends, and the "Made with" line is one of two fixed texts.
video_ask::Look look_of(const video_ask::VideoBox& box) {
  const video_ask::Choices& c = box.choices;
  video_ask::Look look;
  look.title = std::string(text::trim_blank(box.title));
  look.second = std::string(text::trim_blank(c.second));
  look.tag_line = box.request.companion_text ? "Made with Brindlewick + Sorvane" : "Made with Sorvane";
  if (c.picture) {
    // Each shape has its own position, held in thousandths and clamped before it becomes a
    // fraction: 250 gives 0.25, and 1200 gives 1.0.
    const std::int64_t position = std::clamp<std::int64_t>(c.landscape ? c.position_wide : c.position_tall, 0, 1000);
    look.picture = video_ask::Backdrop{*c.picture, static_cast<double>(position) / 1000.0,
                                         video_ask::PictureLook::AsIs};
    // Inside the picture's branch, so a note colour chosen without a picture has no effect; nor
    // has one whose way is Theme.
    if (c.note && c.note->way != video_ask::Way::Theme) look.note_colour = c.note->colour;
  }
  look.tag = c.tag;
  look.card = c.card;
  look.bar = c.bar;
  look.landscape = c.landscape;
  look.theme = c.theme;
  return look;
}

// The sound of a request's preset, built on the video's thread.
video_ask::EngineMaker preset_engine(std::string preset) {
  // The lambda only keeps the name. A preset that can't be resolved therefore shows up when the
  // sound is built, as the error returned here, and not as a refusal by start_video.
  return [preset = std::move(preset)](double rate)
             -> std::expected<std::unique_ptr<tessaline_core::stream::Engine>, std::string> {
    SoundArgs sound;
    sound.preset = preset;
    auto layers = chosen(sound);
    if (!layers) return std::unexpected(layers.error());
    auto params = player_params(sound);
    if (!params) return std::unexpected(params.error());
    return sound_engine(sound, *layers, *params, rate);
  };
}

// The sound heard now, copied, built into a layer mix on the video's thread.
video_ask::EngineMaker heard_engine(RenderSound sound) {
  // Mutable because each call writes its rate into the captured copy before building the mix.
  return [sound = std::move(sound)](double rate) mutable
             -> std::expected<std::unique_ptr<tessaline_core::stream::Engine>, std::string> {
    sound.rate = rate;
    auto mix = heard_mix(sound);
    if (!mix) return std::unexpected(mix.error());
    return std::unique_ptr<tessaline_core::stream::Engine>(std::move(*mix));
  };
}

// The length is rounded to whole seconds before it is split: 185.4 s becomes 185 and reads "3:05".
std::string saved_text(const video_ask::Made& made) {
  const auto seconds = sat_cast<std::uint64_t>(std::round(made.length));
  return fmt::format("Saved the video {} ({}:{:02}, made in {:.0f} s).{}", text::path_text(made.path), seconds / 60,
                     seconds % 60, made.made_in,
                     made.fallback ? " The graphics card's encoder failed, so libx264 made it." : "");
}

// The video box in the view, or null when another kind of box is open, none is, or its pointer is
// empty.
video_ask::VideoBox* open_box(View& view) {
  auto* v = view.box_as<VideoBox>();
  return v ? v->box.get() : nullptr;
}

}  // namespace

// While a video is made this never starts a second one: it brings back the box set aside, or says
// that the companion's video is under way. With the box still open it does nothing.
void App::make_video() {
  if (videos_.making()) {
    if (auto parked = videos_.unpark()) {
      view_.open(VideoBox{std::move(parked)});
    } else if (videos_.making_for_companion()) {
      status_.tell("A video is being made for Brindlewick; Brindlewick shows how far it is.");
    }
    return;
  }
  if (!file_transport_.is_open()) {
    status_.tell("Open a MIDI file first. Make video then makes a video of it with the sound as it is.");
    return;
  }
  video_ask::Request r;
  std::error_code ec;
  // Made absolute so that a later change of the working directory doesn't matter; if that fails,
  // the path is used as the file transport gives it.
  r.midi = fs::absolute(file_transport_.path(), ec);
  if (ec) r.midi = file_transport_.path();
  r.title = std::string(text::first_characters(video_ask::title_of(r.midi), video_ask::kLongestTitle));
  open_video(std::move(r));
}

void App::open_video(video_ask::Request request) {
  // Read now, because `request` is moved into the box before the last use of this. A request that
  // asks also needs the video box to be free, while one with its choices made may start beside a
  // box that is still choosing.
  const bool asks = std::holds_alternative<video_ask::Ask>(request.choices);
  if (videos_.making() || (asks && open_box(view_))) {
    video_module::reply(request.reply, "busy", 0, "");
    if (!request.reply) status_.tell("A video is already being made. Make video shows how far it is.");
    return;
  }
  // The first reason found is the one told: the MIDI file, then the message that stands in place
  // of the choices, then the folder. Both the sender and the status line get it.
  std::optional<std::string> refused = video_ask::midi_refused(request.midi, kProgram);
  if (!refused) {
    if (const auto* message = std::get_if<std::string>(&request.choices)) refused = *message;
    else if (!request.folder) refused = request.folder.error();
  }
  if (refused) {
    video_module::reply(request.reply, "failed", 0, *refused);
    status_.tell(*refused);
    return;
  }
  auto box = std::make_shared<video_ask::VideoBox>(video_ask::VideoBox::make(std::move(request)));
  if (asks) {
    view_.open(VideoBox{std::move(box)});
    return;
  }
  // No window box is opened for a request whose choices are made, so `box` goes when this returns
  // and the job must own what it uses. A failed start has already told its reason.
  if (start_video(*box)) status_.tell("Making a video for Brindlewick.");
}

// Everything that can be refused comes before the running video is touched, so a failed start
// leaves that one going. True means the new run is in place.
bool App::start_video(video_ask::VideoBox& box) {
  const auto& reply = box.request.reply;
  const auto refuse = [&](std::string message) {
    video_module::reply(reply, "failed", 0, message);
    status_.tell(std::move(message));
    return false;
  };
  video_ask::Job job;
  if (box.request.preset) {
    job.engine = preset_engine(*box.request.preset);
  } else {
    // The sound is copied here, at the moment of asking; only the building of the mix is left for
    // later, so changes made afterwards don't reach the video.
    RenderSound sound = sound_heard(*this, kVideoRate);
    if (sound.heard.layers.empty()) return refuse("Nothing is heard: every layer is muted, so there's no sound for a video.");
    job.engine = heard_engine(std::move(sound));
  }
  job.midi = box.request.midi;
  job.folder = videos_folder(box.request.folder, session_.recordings_folder());
  if (sound_.touch().all_notes) job.touch = sound_.touch();
  job.look = look_of(box);
  job.hardware_first = true;
  // A second signal ends the program at once: the video's part files go with it. Guarded while
  // the job lives, on the video's thread.
  job.guard_part = [held = std::make_shared<GuardedNames>()](const fs::path& part) { held->add(part); };
  // Without a maker service this becomes an ordinary error, refused below like a maker that fails.
  auto maker = services_.video_maker ? services_.video_maker() : std::unexpected(std::string("no video maker"));
  if (!maker) return refuse(fmt::format("The video couldn't be started: {}.", without_full_stops(maker.error())));
  auto running = video_module::Running::start(std::move(job), reply, std::move(*maker), services_.now());
  if (!running) return refuse(fmt::format("The video couldn't be started: {}.", without_full_stops(running.error())));
  video_module::reply(reply, "started", 0, "");
  // Must come before begin(): end_video resets the current run, so in the other order it would
  // drop the new one. stop() waits for the old video to end, and the window waits with it.
  if (auto stopped = videos_.stop()) end_video(std::move(*stopped));
  videos_.begin(std::move(*running));
  return true;
}

// The box is taken out and the view closed first; an answer that ends the box returns, and every
// other one breaks and reopens it at the bottom. An answer that doesn't fit the stage changes
// nothing, except Close, which closes at any stage.
void App::video_box(video_ask::BoxAnswer answer) {
  auto* open = view_.box_as<VideoBox>();
  if (!open) return;
  // Moved out before close(), which destroys the dialog that `open` points into.
  std::shared_ptr<video_ask::VideoBox> box = std::move(open->box);
  view_.close();
  if (!box) return;
  const bool choosing = std::holds_alternative<video_ask::Choosing>(box->stage);
  const bool making = std::holds_alternative<video_ask::Making>(box->stage);
  const auto* finished = std::get_if<video_ask::Finished>(&box->stage);
  using A = video_ask::BoxAnswer;
  switch (answer) {
    case A::Make:
    {
      if (!choosing) break;
      const auto kept = box->choices.keep();
      // On a refusal the box stays closed and the reason is already in the status; what keep() had
      // to say still follows it.
      if (!start_video(*box)) {
        if (kept) say(*kept);
        return;
      }
      box->stage = video_ask::Making{};
      status_.tell("Making the video.");
      if (kept) say(*kept);
      break;
    }
    case A::Cancel:
      if (!choosing) break;
      if (auto kept = box->choices.keep()) status_.tell(*kept);
      return;
    case A::CancelVideo:
      // Only asks. The box stays at Making until follow_video brings the outcome.
      if (making) videos_.cancel();
      break;
    case A::Close:
      // Set aside so that make_video can bring it back. At the other stages the box is simply
      // dropped.
      if (making) videos_.park(std::move(box));
      return;
    case A::None: break;
    default: {
      // `finished` points into the box's stage, which this branch leaves unchanged. Any answer but
      // Open counts as Show.
      if (!finished) break;
      desktop_call(*this, answer == A::Open ? DesktopAsk::Open : DesktopAsk::Show, text::path_text(finished->path),
                   video_failed(finished->path));
      break;
    }
  }
  view_.open(VideoBox{std::move(box)});
}

// Progress goes to the status line for the companion's video, else to the open box; one set aside
// isn't updated. At 42 percent with "1:05 left" the status reads "Making a video for Brindlewick:
// 42%, 1:05 left."
void App::follow_video() {
  auto followed = videos_.follow(services_.now());
  if (!followed) return;
  const std::string& left = followed->left;
  if (videos_.making_for_companion()) {
    status_.tell(
        fmt::format("Making a video for Brindlewick: {}%{}.", followed->percent, left.empty() ? "" : ", " + left));
  } else if (video_ask::VideoBox* box = open_box(view_)) {
    if (auto* making = std::get_if<video_ask::Making>(&box->stage)) *making = video_ask::Making{followed->percent, left};
  }
  // Last, because end_video drops the run, and making_for_companion would then answer false.
  if (followed->outcome) end_video(std::move(*followed->outcome));
}

void App::end_video(video_module::Outcome outcome) {
  std::string message = outcome ? saved_text(*outcome) : outcome.error();
  status_.tell(message);
  // The same text goes to the status and into the saved video, which show_video later compares
  // through shown(). After the companion's run the window's box is left alone.
  if (videos_.end(outcome, message)) return;
  // A box at another stage is not this run's, so it keeps its state. A box set aside was dropped
  // by end(), which leaves only the status to tell the result.
  if (video_ask::VideoBox* box = open_box(view_); box && std::holds_alternative<video_ask::Making>(box->stage)) {
    if (outcome) box->stage = video_ask::Finished{outcome->path, std::move(message)};
    else box->stage = video_ask::Failed{std::move(message)};
  }
}

void App::show_video() {
  if (!videos_.saved()) return;
  // The path comes from asking the saved video with the present status text; when it gives none,
  // nothing is shown.
  const auto path = videos_.saved()->shown(status_.text());
  if (!path) return;
  desktop_call(*this, DesktopAsk::Show, text::path_text(*path), video_failed(*path));
}

}  // namespace tessaline::live
