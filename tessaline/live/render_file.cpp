// Render to audio: the open MIDI file with the sound heard now, written as FLAC into the
// recordings folder by a thread of its own, and the tick's taking of its result.
#include <fmt/format.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <system_error>
#include <thread>

#include "tessaline-core/util/numeric.hpp"
#include "tessaline/files/part_file.hpp"
#include "tessaline/flac/write_flac.hpp"
#include "tessaline/live/app.hpp"
#include "tessaline/live/file_names.hpp"
#include "tessaline/live/renders.hpp"
#include "tessaline/live/takes.hpp"
#include "tessaline/text/path_text.hpp"

namespace tessaline::live {

namespace fs = std::filesystem;
namespace util = tessaline_core::util;

namespace {

using FileResult = Rendering::Result;

// Numbers tried past the first free one before a folder that answers every name as taken is
// given up on.
constexpr std::uint32_t kMostNames = 100000;

// What the render thread is given besides the sound.
struct FileJob {
  fs::path midi;
  fs::path folder;
  std::string base;     // "{file}_{preset}"
  std::string without;  // ", without A and B (muted or not soloed)" or empty
  std::size_t layers = 0;
  tessaline_core::loudness::FileLevel level;
  std::uint8_t ending = 0;
};

// The FLAC given the next free numbered name: a file that appeared under a name meanwhile is
// never replaced, the next number is taken instead.
std::expected<fs::path, std::string> claim_number(PartFile& part, const fs::path& folder, const std::string& base) {
  const std::string prefix = base + "_";
  std::uint32_t n = numbered(folder, prefix);
  for (std::uint32_t tries = 0; tries < kMostNames; ++tries, ++n) {
    const fs::path name = folder / fmt::format("{}{:03}.flac", prefix, n);
    auto placed = part.commit_new(name);
    if (placed) return name;
    if (placed.error() != EEXIST) return std::unexpected(std::string(std::strerror(placed.error())));
    // The next number after the largest is past the end: the first free one from the start instead.
    if (n == UINT32_MAX) n = 0;
  }
  return std::unexpected(fmt::format("no free name for {} in the recordings folder", base));
}

FileResult render_to_flac(const FileJob& job, const RenderSound& sound, std::atomic<std::uint32_t>& progress,
                          const std::atomic<bool>& stop) {
  const auto started = std::chrono::steady_clock::now();
  auto song = read_midi_file(job.midi);
  if (!song) return std::unexpected(song.error());
  const auto watcher = [&](double fraction) {
    progress.store(util::sat_cast<std::uint32_t>(fraction * 1000.0), std::memory_order_relaxed);
    return !stop.load(std::memory_order_relaxed);
  };
  auto rendered = render_heard(sound, std::move(song->events), job.ending == 0 ? 8.0 : 120.0, watcher);
  if (!rendered) return std::unexpected(rendered.error());
  if (stop.load()) return std::unexpected(std::string("The render was stopped. Nothing was written."));
  progress.store(1000, std::memory_order_relaxed);

  const bool faded = tessaline_core::loudness::fade_out_if_sounding(rendered->left, rendered->right, sound.rate, 4.0);
  const std::string levelled = job.level.apply(rendered->left, rendered->right, sound.rate);

  std::error_code ec;
  fs::create_directories(job.folder, ec);
  if (ec) return std::unexpected("the recordings folder could not be made: " + ec.message());
  auto part = PartFile::create_file(job.folder / (job.base + ".flac"));
  if (!part && part.error() == kNotRegularFile)
    return std::unexpected(fmt::format("{}.flac in the recordings folder is not a file", job.base));
  if (!part) return std::unexpected(part_error_text(part.error()));
  if (auto w = write_flac_into(*part, *rendered); !w) return std::unexpected(w.error());
  auto path = claim_number(*part, job.folder, job.base);
  if (!path) return std::unexpected(path.error());

  const std::size_t k = job.layers - (sound.heard.room_only ? 1 : 0);
  const std::string layers = (k > 1 ? fmt::format(", {} layers", k) : std::string()) + job.without;
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
  return std::pair{fmt::format("Rendered {} in the recordings folder ({}{}{}). {}. It took {:.0f} s.",
                               text::file_name_text(*path), mmss(rendered->seconds), layers,
                               faded ? ", faded out" : "", levelled, took.count()),
                   *path};
}

void file_render_body(util::Sender<FileResult> sender, FileJob job, RenderSound sound,
                      std::shared_ptr<std::atomic<std::uint32_t>> progress, std::shared_ptr<std::atomic<bool>> stop) {
  FileResult result;
  try {
    result = render_to_flac(job, sound, *progress, *stop);
  } catch (const std::exception& e) {
    result = std::unexpected(std::string(e.what()));
  } catch (...) {
    result = std::unexpected(std::string("the render stopped on an unknown error"));
  }
  sender.send(std::move(result));
}

// The slots that hold a sound but are left out of the render, A to D.
std::string without_text(const App& app) {
  std::vector<std::string> letters;
  const bool other = app.sound().compare() && app.sound().compare()->hears_other;
  for (std::size_t i = 0; i < kSlotCount; ++i) {
    if (!app.layers().used(i)) continue;
    if (other || !app.layers().sounds(i)) letters.emplace_back(1, static_cast<char>('A' + i));
  }
  if (letters.empty()) return {};
  return fmt::format(", without {} (muted or not soloed)", fmt::join(letters, " and "));
}

}  // namespace

void App::render_file() {
  if (background_jobs_.rendering()) {
    background_jobs_.stop_render();
    status_.tell("Stopping the render.");
    return;
  }
  if (!file_transport_.is_open()) {
    status_.tell("Open a MIDI file first. Render to audio then writes it as audio with the sound as it is.");
    return;
  }
  RenderSound sound = sound_heard(*this, player()->rate());
  if (sound.heard.layers.empty()) {
    status_.tell("Nothing is heard: every layer is muted, so there's nothing to render.");
    return;
  }
  FileJob job{file_transport_.path(),
              session_.recordings_folder(),
              file_word(text::file_stem_text(file_transport_.path())) + "_" + file_word(sound_.preset_name()),
              without_text(*this),
              sound.heard.layers.size(),
              output_.file_level(),
              output_.file_ending()};
  auto [sender, receiver] = util::channel<FileResult>();
  const Rendering& r = background_jobs_.begin_render(std::move(receiver));
  // Let go: it owns copies of all it uses, and a stop makes it end within a block.
  std::thread(file_render_body, std::move(sender), std::move(job), std::move(sound), r.progress, r.stop).detach();
  status_.tell("Rendering the file to audio. Press Render again to stop it.");
}

void App::take_render_result() {
  auto end = background_jobs_.take_render_end();
  if (!end) return;
  auto& result = end->result;
  if (!result) {
    status_.tell("The render failed.");
  } else if (!*result) {
    const std::string& e = result->error();
    status_.tell(e.starts_with("The render was stopped") ? e : "The render failed: " + without_full_stops(e) + ".");
  } else {
    if (!view_.dialog()) view_.open(NoticeBox{.text = (*result)->first, .path = (*result)->second, .copy = {}});
    status_.tell((*result)->first);
  }
}

}  // namespace tessaline::live
