#include "tessaline-core/audio/flac.hpp"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include <fmt/format.h>

namespace tessaline_core::audio {
namespace {

constexpr std::string_view kIllFormed = "Ill-formed FLAC stream: ";
constexpr std::string_view kUnsupported = "A currently unsupported feature of the FLAC format was encountered: ";

std::string ill_formed(std::string_view why) { return fmt::format("{}{}", kIllFormed, why); }

// At most this many samples per byte of the file are reserved up front, whatever STREAMINFO
// states: typical streams need one or two, and a damaged or hostile total cannot take memory
// that the decoded frames would not fill. Beyond it the vector grows as frames arrive.
constexpr std::uint64_t kReservePerByte = 4;

struct Decoding {
  std::span<const std::byte> bytes;
  std::size_t pos = 0;
  bool hit_end = false;
  bool have_info = false;
  unsigned bits = 0;
  unsigned channels = 0;
  std::uint32_t rate = 0;
  std::uint64_t total = 0;  // 0: not stated
  float scale = 1.0f;
  std::vector<float> samples;
  std::optional<std::string> error;  // the first fault; decoding stops there
};

FLAC__StreamDecoderReadStatus on_read(const FLAC__StreamDecoder*, FLAC__byte buffer[], std::size_t* bytes,
                                      void* data) {
  auto& d = *static_cast<Decoding*>(data);
  const std::size_t n = std::min(*bytes, d.bytes.size() - d.pos);
  if (n == 0) {
    *bytes = 0;
    d.hit_end = true;
    return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
  }
  std::memcpy(buffer, d.bytes.data() + d.pos, n);
  d.pos += n;
  *bytes = n;
  return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

void on_metadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* block, void* data) {
  auto& d = *static_cast<Decoding*>(data);
  if (block->type != FLAC__METADATA_TYPE_STREAMINFO || d.have_info) return;
  const auto& info = block->data.stream_info;
  d.have_info = true;
  d.bits = info.bits_per_sample;
  d.channels = info.channels;
  d.rate = info.sample_rate;
  d.total = info.total_samples;
  d.scale = std::ldexp(1.0f, -(static_cast<int>(std::max(d.bits, 1u)) - 1));
  if (d.rate == 0 && !d.error) d.error = ill_formed("sample rate is 0");
}

FLAC__StreamDecoderWriteStatus on_write(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                        const FLAC__int32* const buffer[], void* data) {
  auto& d = *static_cast<Decoding*>(data);
  // A frame after a fault (for example the silence libFLAC writes for a frame whose CRC failed)
  // is not taken.
  if (d.error) return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
  if (!d.have_info) {
    d.error = ill_formed("streaminfo block missing");
    return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
  }
  // Samples are interleaved by STREAMINFO's channel count and scaled by its bits: a frame that
  // disagrees cannot be placed.
  if (frame->header.channels != d.channels || frame->header.bits_per_sample != d.bits) {
    d.error = ill_formed("frame header disagrees with streaminfo");
    return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
  }
  if (d.samples.empty()) {
    const std::uint64_t stated = d.total * d.channels;
    const std::uint64_t bound = std::uint64_t{d.bytes.size()} * kReservePerByte;
    d.samples.reserve(static_cast<std::size_t>(std::max<std::uint64_t>(std::min(stated, bound),
                                                                        std::uint64_t{frame->header.blocksize} * d.channels)));
  }
  const std::size_t n = frame->header.blocksize;
  const std::size_t at = d.samples.size();
  d.samples.resize(at + n * d.channels);
  float* out = d.samples.data() + at;
  for (std::size_t i = 0; i < n; ++i)
    for (unsigned c = 0; c < d.channels; ++c) *out++ = static_cast<float>(buffer[c][i]) * d.scale;
  return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void on_error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* data) {
  auto& d = *static_cast<Decoding*>(data);
  if (d.error) return;
  // libFLAC tells a stream that ends inside a frame as lost sync once it has run out of input.
  if (d.hit_end) {
    d.error = "the file ends before the first FLAC frame is complete";
    return;
  }
  switch (status) {
    case FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC: d.error = ill_formed("lost sync"); break;
    case FLAC__STREAM_DECODER_ERROR_STATUS_BAD_HEADER: d.error = ill_formed("bad frame header"); break;
    case FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH: d.error = ill_formed("frame CRC mismatch"); break;
    case FLAC__STREAM_DECODER_ERROR_STATUS_UNPARSEABLE_STREAM:
      d.error = fmt::format("{}reserved fields in use", kUnsupported);
      break;
    case FLAC__STREAM_DECODER_ERROR_STATUS_BAD_METADATA: d.error = ill_formed("bad metadata block"); break;
    default: d.error = ill_formed(FLAC__StreamDecoderErrorStatusString[status]); break;
  }
}

struct DecoderFree {
  void operator()(FLAC__StreamDecoder* p) const noexcept { FLAC__stream_decoder_delete(p); }
};

}  // namespace

std::expected<Interleaved, std::string> flac(std::span<const std::byte> bytes) {
  std::unique_ptr<FLAC__StreamDecoder, DecoderFree> decoder(FLAC__stream_decoder_new());
  if (!decoder) throw std::bad_alloc();
  Decoding d;
  d.bytes = bytes;
  if (FLAC__stream_decoder_init_stream(decoder.get(), on_read, nullptr, nullptr, nullptr, nullptr, on_write,
                                       on_metadata, on_error, &d) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
    return std::unexpected(ill_formed("decoder could not start"));

  // Its result adds nothing: every fault reaches a callback or shows in the state.
  FLAC__stream_decoder_process_until_end_of_stream(decoder.get());
  if (!d.error && FLAC__stream_decoder_get_state(decoder.get()) == FLAC__STREAM_DECODER_MEMORY_ALLOCATION_ERROR)
    throw std::bad_alloc();

  if (d.samples.empty()) {
    if (d.error) return std::unexpected(*d.error);
    if (!d.have_info) {
      if (d.hit_end) return std::unexpected(std::string("the file ends inside the FLAC metadata"));
      return std::unexpected(ill_formed("streaminfo block missing"));
    }
    // Samples were stated but not one frame was completed: the stream ends early.
    if (d.total != 0) return std::unexpected(std::string("the file ends before the first FLAC frame is complete"));
  }
  return Interleaved{stereo(d.samples, static_cast<std::uint16_t>(d.channels)), d.rate};
}

}  // namespace tessaline_core::audio
