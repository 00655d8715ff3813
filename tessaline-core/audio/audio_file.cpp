#include "tessaline-core/audio/audio_file.hpp"

#include <cstddef>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "tessaline-core/audio/flac.hpp"
#include "tessaline-core/audio/wav.hpp"
#include "platform/file_io.hpp"

namespace tessaline_core::audio {
namespace {

std::string system_text(int err) { return std::system_category().message(err); }

bool starts_with(const std::vector<std::byte>& b, const char (&tag)[5]) {
  return b.size() >= 4 && std::memcmp(b.data(), tag, 4) == 0;
}

unsigned byte_at(const std::vector<std::byte>& b, std::size_t i) { return std::to_integer<unsigned>(b[i]); }

}  // namespace

std::expected<Interleaved, std::string> decode(const std::filesystem::path& path) {
  auto failed = [&](const std::string& reason) { return std::unexpected(fmt::format("{}: {}", path.string(), reason)); };
  auto bytes = platform::read_all(path);
  if (!bytes) return failed(system_text(bytes.error()));
  auto& b = *bytes;
  if (starts_with(b, "RIFF")) {
    auto r = wav(b);
    if (!r) return failed(r.error());
    return r;
  }
  if (!starts_with(b, "fLaC")) return failed("neither a FLAC nor a WAV file");

  auto r = flac(b);
  if (r) return r;
  // Some writers state a minimum block size that differs from the fixed size they used, which
  // strict decoders refuse; the retry states the fixed size for both.
  if (b.size() >= 13 && (byte_at(b, 4) & 0x7F) == 0 &&
      (byte_at(b, 8) != byte_at(b, 10) || byte_at(b, 9) != byte_at(b, 11))) {
    b[8] = b[10];
    b[9] = b[11];
    if (auto again = flac(b)) return again;
  }
  return failed(r.error());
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
  if (d->rate == rate) return split(d->samples);
  return resample(d->samples, d->rate, rate);
}

}  // namespace tessaline_core::audio
