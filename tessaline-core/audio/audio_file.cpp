/*
 * Picks a reader by the file's first four bytes and streams the decoded stereo into a sink. The
 * whole-file functions collect that stream in memory, then split or resample it. Only
 * `decode_into` puts the path in front of an error, so the functions above it pass errors on
 * unchanged.
 */
#include "tessaline-core/audio/audio_file.hpp"

#include <array>
#include <cstddef>
#include <cstring>
#include <utility>

#include <fmt/format.h>

#include "tessaline-core/audio/flac.hpp"
#include "tessaline-core/audio/wav.hpp"

namespace tessaline_core::audio {

std::expected<void, std::string> decode_into(const std::filesystem::path& path, StereoSink& sink) {
  auto failed = [&](const std::string& reason) { return std::unexpected(fmt::format("{}: {}", path.string(), reason)); };
  auto source = ByteSource::open(path);
  if (!source) return failed(source.error());
  std::array<std::byte, 4> tag{};
  auto got = source->read(tag);
  if (!got) return failed(got.error());
  // `t` is four letters and a closing zero, of which the four are compared; a file of three bytes
  // matches neither tag.
  const auto is = [&](const char (&t)[5]) { return *got == 4 && std::memcmp(tag.data(), t, 4) == 0; };
  // `read_flac` counts positions from the stream's first byte, so the tag has to be read again.
  source->unread(std::span(tag).first(*got));
  if (is("RIFF")) {
    if (auto r = read_wav(*source, sink); !r) return failed(r.error());
    return {};
  }
  if (!is("fLaC")) return failed("neither a FLAC nor a WAV file");
  // The first attempt reads on from the bytes already looked at; a retry opens the file again.
  bool first = true;
  auto open = [&]() -> std::expected<ByteSource, std::string> {
    if (std::exchange(first, false)) return std::move(*source);
    return ByteSource::open(path);
  };
  if (auto r = read_flac(open, sink); !r) return failed(r.error());
  return {};
}

std::expected<Interleaved, std::string> decode(const std::filesystem::path& path) {
  CollectingSink sink;
  if (auto r = decode_into(path, sink); !r) return std::unexpected(r.error());
  return sink.take_audio();
}

std::expected<FileAudio, std::string> read_audio_file(const std::filesystem::path& path) {
  auto d = decode(path);
  if (!d) return std::unexpected(d.error());
  auto c = split(d->samples);
  return FileAudio{std::move(c.left), std::move(c.right), static_cast<double>(d->rate)};
}

std::expected<Channels, std::string> load_audio(const std::filesystem::path& path, std::uint32_t rate) {
  auto d = decode(path);
  if (!d) return std::unexpected(d.error());
  // Equal rates bypass the resampler, which would shorten the audio: 100 frames at step 1 give
  // min(98, 100) = 98.
  if (d->rate == rate) return split(d->samples);
  return resample(d->samples, d->rate, rate);
}

}  // namespace tessaline_core::audio
