// Parts rendered for the companion program: its render requests, refused at once or handed to a
// thread that renders the part with the sound heard now, writes it as a 32-bit float WAV at the
// path it names and answers it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <exception>
#include <thread>

#include "platform/fd.hpp"
#include "platform/file_io.hpp"
#include "tessaline-core/midi/parse.hpp"
#include "tessaline-core/util/numeric.hpp"
#include "tessaline/audio_out/wav_writer.hpp"
#include "tessaline/files/part_file.hpp"
#include "tessaline/live/app.hpp"
#include "tessaline/live/renders.hpp"
#include "tessaline/osc/server.hpp"
#include "tessaline/render/gain_steps.hpp"
#include "tessaline/text/path_text.hpp"

namespace tessaline::live {

namespace fs = std::filesystem;
namespace midi = tessaline_core::midi;
namespace util = tessaline_core::util;

namespace {

constexpr double kPartTail = 15.0;

std::string not_written(std::string_view output, std::string_view why) {
  return fmt::format("{} could not be written: {}", output, why);
}

bool ends_in_wav(const fs::path& p) {
  std::string ext = p.extension().string();
  std::ranges::transform(ext, ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext == ".wav";
}

// The twelve bytes a WAV file begins with, read without waiting on what is there.
bool begins_as_wav(const fs::path& p) {
  platform::Fd fd(::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::array<char, 12> head{};
  std::size_t got = 0;
  while (got < head.size()) {
    const ssize_t n = ::read(fd.get(), head.data() + got, head.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got == head.size() && std::memcmp(head.data(), "RIFF", 4) == 0 && std::memcmp(head.data() + 8, "WAVE", 4) == 0;
}

// The MIDI file is a regular file (links followed), or the reason it cannot be read. A FIFO is
// refused here without being opened.
std::expected<void, std::string> check_part_midi(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    return std::unexpected(platform::regular_read_text(platform::LimitedReadError::failed, errno, midi::kFileLimit));
  if (!S_ISREG(st.st_mode))
    return std::unexpected(platform::regular_read_text(platform::LimitedReadError::not_regular, 0, midi::kFileLimit));
  return {};
}

std::expected<void, std::string> write_part(const osc::RenderAsk& ask, const tessaline_core::render::Rendered& part) {
  // Again just before writing: something may have been put in its place since the request came.
  if (auto ok = check_part_target(ask.output); !ok) return ok;
  auto file = PartFile::create_file(ask.output);
  if (!file && (file.error() == kNotRegularFile || file.error() == EISDIR))
    return std::unexpected(not_written(ask.output, "it is not a WAV file"));
  if (!file) return std::unexpected(not_written(ask.output, part_error_text(file.error())));
  const std::size_t frames = std::min(part.left.size(), part.right.size());
  const std::array<std::span<const float>, 2> channels{std::span(part.left).first(frames),
                                                        std::span(part.right).first(frames)};
  const audio_out::WavSpec spec{2, part.rate, audio_out::WavSamples::Float32};
  if (auto w = audio_out::write_wav_into(*file, spec, channels); !w) return std::unexpected(not_written(ask.output, w.error()));
  if (auto c = file->commit(); !c) return std::unexpected(not_written(ask.output, std::strerror(c.error())));
  return {};
}

// The error of a render stopped because the program ends: answered "cancelled", not "error".
constexpr std::string_view kPartStopped = "Sorvane was closed before the part was written.";

// The summary the companion gets with "done", or the error text.
std::expected<std::string, std::string> render_part(const osc::RenderAsk& ask, const RenderSound& sound,
                                                    const std::atomic<bool>& stop) {
  if (auto ok = check_part_midi(ask.midi); !ok) return std::unexpected("the MIDI file could not be read: " + ok.error());
  auto song = read_midi_file(ask.midi);
  if (!song) return std::unexpected("the MIDI file could not be read: " + song.error());
  const auto go_on = [&](double) { return !stop.load(std::memory_order_relaxed); };
  auto part = render_heard(sound, std::move(song->events), kPartTail, go_on);
  if (!part) return std::unexpected(part.error());
  if (stop.load()) return std::unexpected(std::string(kPartStopped));
  std::string band;
  if (ask.level_db) {
    const double limited = render::band_level(*part, *ask.level_db);
    band = fmt::format(", band level {:+.1f} dB, limited {:.1f} dB at most", *ask.level_db, limited);
  }
  if (auto w = write_part(ask, *part); !w) return std::unexpected(w.error());
  const std::size_t frames = std::min(part->left.size(), part->right.size());
  const std::size_t n = sound.heard.layers.size();
  return fmt::format("{:.1f} s, {} layer{}{}", static_cast<double>(frames) / sound.rate, n, n == 1 ? "" : "s", band);
}

}  // namespace

std::expected<void, std::string> check_part_target(std::string_view output) {
  const fs::path p{std::string(output)};
  if (!p.is_absolute() || !ends_in_wav(p))
    return std::unexpected(not_written(output, "only an absolute path whose name ends in .wav is written"));
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) {
    if (errno != ENOENT) return std::unexpected(not_written(output, std::strerror(errno)));
    // A new file (a missing folder fails when it is made); not a link to a place that is not
    // there, which would have the part written wherever it points.
    if (::lstat(p.c_str(), &st) == 0) return std::unexpected(not_written(output, "it is not a WAV file"));
    return {};
  }
  if (!S_ISREG(st.st_mode) || !begins_as_wav(p)) return std::unexpected(not_written(output, "it is not a WAV file"));
  return {};
}

void render_part_in_background(osc::RenderAsk ask, RenderSound sound, std::shared_ptr<std::atomic<bool>> busy,
                               std::shared_ptr<const std::atomic<bool>> stop) {
  std::expected<std::string, std::string> done;
  try {
    done = render_part(ask, sound, *stop);
  } catch (const std::exception& e) {
    done = std::unexpected(std::string(e.what()));
  } catch (...) {
    done = std::unexpected(std::string("the render stopped on an unknown error"));
  }
  busy->store(false);
  if (done) {
    ask.answer("done", *done);
  } else if (done.error() == kPartStopped) {
    ask.answer("cancelled", done.error());
  } else {
    ask.answer("error", done.error());
  }
}

void App::serve_render_request() {
  // All that wait: the first may start a render, the others are then answered "busy".
  for (osc::RenderAsk ask; osc_listener_.server() && osc_listener_.server()->requests().renders.pop(ask);)
    serve_render_request(std::move(ask));
}

void App::serve_render_request(osc::RenderAsk ask) {
  if (background_jobs_.part_rendering()) {
    ask.answer("busy", "Sorvane is rendering another part.");
    return;
  }
  const double rate = ask.rate ? *ask.rate : player()->rate();
  RenderSound sound = sound_heard(*this, rate);
  if (sound.heard.layers.empty()) {
    ask.answer("error", "Nothing is heard in Sorvane: every layer is muted.");
    return;
  }
  // Refused before anything changes: outside input names these paths.
  if (auto ok = check_part_target(ask.output); !ok) {
    ask.answer("error", ok.error());
    return;
  }
  if (auto ok = check_part_midi(ask.midi); !ok) {
    ask.answer("error", "the MIDI file could not be read: " + ok.error());
    return;
  }
  status_.tell(fmt::format("Rendering {} for Brindlewick.", text::file_name_text(fs::path(ask.midi))));
  // It owns its copies, answers the companion itself and clears the flag; the end of the App
  // stops it and waits for its answer.
  background_jobs_.start_part_render(std::move(ask), std::move(sound));
}

}  // namespace tessaline::live
