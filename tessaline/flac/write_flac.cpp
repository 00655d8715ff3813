#include "tessaline/flac/write_flac.hpp"

#include <FLAC/stream_encoder.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "tessaline/audio_out/wav_writer.hpp"
#include "tessaline/files/folders.hpp"

namespace tessaline {
namespace {

constexpr unsigned kBlock = 4096;

// The encoder's output stream in memory; seeks come back to rewrite STREAMINFO at the end.
struct MemoryStream {
  std::vector<std::byte> bytes;
  std::size_t at = 0;
};

FLAC__StreamEncoderWriteStatus on_write(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t n,
                                        uint32_t, uint32_t, void* data) {
  auto& s = *static_cast<MemoryStream*>(data);
  if (s.at + n > s.bytes.size()) s.bytes.resize(s.at + n);
  std::memcpy(s.bytes.data() + s.at, buffer, n);
  s.at += n;
  return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

FLAC__StreamEncoderSeekStatus on_seek(const FLAC__StreamEncoder*, FLAC__uint64 offset, void* data) {
  auto& s = *static_cast<MemoryStream*>(data);
  if (offset > s.bytes.size()) return FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
  s.at = static_cast<std::size_t>(offset);
  return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
}

FLAC__StreamEncoderTellStatus on_tell(const FLAC__StreamEncoder*, FLAC__uint64* offset, void* data) {
  *offset = static_cast<const MemoryStream*>(data)->at;
  return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

struct EncoderDeleter {
  void operator()(FLAC__StreamEncoder* e) const { FLAC__stream_encoder_delete(e); }
};

// Refusals of the stream's own description count as encoding failures, the rest as configuration.
bool describes_stream(FLAC__StreamEncoderInitStatus status) {
  return status == FLAC__STREAM_ENCODER_INIT_STATUS_INVALID_NUMBER_OF_CHANNELS ||
         status == FLAC__STREAM_ENCODER_INIT_STATUS_INVALID_BITS_PER_SAMPLE ||
         status == FLAC__STREAM_ENCODER_INIT_STATUS_INVALID_SAMPLE_RATE;
}

std::string state_text(const FLAC__StreamEncoder* e) { return FLAC__stream_encoder_get_resolved_state_string(e); }

}  // namespace

std::vector<std::int32_t> flac_samples(std::span<const float> left, std::span<const float> right, unsigned bits) {
  const std::size_t n = std::min(left.size(), right.size());
  std::vector<std::int32_t> out(2 * n);
  // 2^(bits-1) - 1: +1 and -1 map symmetrically, the most negative code never occurs.
  const float full = bits >= 2 && bits <= 32 ? static_cast<float>((std::int64_t{1} << (bits - 1)) - 1) : 0.0f;
  for (std::size_t i = 0; i < n; ++i) {
    out[2 * i] = audio_out::int_sample(left[i], full);
    out[2 * i + 1] = audio_out::int_sample(right[i], full);
  }
  return out;
}

std::expected<std::vector<std::byte>, std::string> encode_flac(const tessaline_core::render::Rendered& rendered,
                                                               unsigned bits) {
  if (bits != 16 && bits != 24)
    return std::unexpected("FLAC config: " + std::to_string(bits) + " bits per sample is not written");
  const std::vector<std::int32_t> samples = flac_samples(rendered.left, rendered.right, bits);
  const std::size_t frames = samples.size() / 2;

  std::unique_ptr<FLAC__StreamEncoder, EncoderDeleter> encoder(FLAC__stream_encoder_new());
  if (!encoder) return std::unexpected(std::string("FLAC config: out of memory"));
  FLAC__StreamEncoder* e = encoder.get();
  const bool configured =
      FLAC__stream_encoder_set_channels(e, 2) && FLAC__stream_encoder_set_bits_per_sample(e, bits) &&
      FLAC__stream_encoder_set_sample_rate(e, rendered.rate) && FLAC__stream_encoder_set_blocksize(e, kBlock) &&
      FLAC__stream_encoder_set_total_samples_estimate(e, frames);
  if (!configured) return std::unexpected("FLAC config: " + state_text(e));

  MemoryStream stream;
  const FLAC__StreamEncoderInitStatus init =
      FLAC__stream_encoder_init_stream(e, on_write, on_seek, on_tell, nullptr, &stream);
  if (init != FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
    std::string why = FLAC__StreamEncoderInitStatusString[init];
    if (init == FLAC__STREAM_ENCODER_INIT_STATUS_ENCODER_ERROR) why += ": " + state_text(e);
    return std::unexpected((describes_stream(init) ? "FLAC encoding failed: " : "FLAC config: ") + why);
  }
  // Whole blocks at a time keep the encoder's own buffering small.
  for (std::size_t at = 0; at < frames; at += kBlock) {
    const std::size_t n = std::min<std::size_t>(kBlock, frames - at);
    if (!FLAC__stream_encoder_process_interleaved(e, samples.data() + 2 * at, static_cast<uint32_t>(n))) {
      return std::unexpected("FLAC encoding failed: " + state_text(e));
    }
  }
  if (!FLAC__stream_encoder_finish(e)) return std::unexpected("FLAC encoding failed: " + state_text(e));

  std::vector<std::byte>& b = stream.bytes;
  if (b.size() > 12 && std::memcmp(b.data(), "fLaC", 4) == 0 && (static_cast<unsigned>(b[4]) & 0x7F) == 0) {
    b[8] = b[10];
    b[9] = b[11];
  }
  return std::move(b);
}

std::expected<void, std::string> write_flac(const std::filesystem::path& path,
                                            const tessaline_core::render::Rendered& rendered, unsigned bits) {
  auto bytes = encode_flac(rendered, bits);
  if (!bytes) return std::unexpected(bytes.error());
  return replace_file(path, *bytes);
}

}  // namespace tessaline
