#include "tessaline-core/audio/flac.hpp"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "tessaline-core/util/number_text.hpp"

namespace tessaline_core::audio {
namespace {

constexpr std::string_view kIllFormed = "Ill-formed FLAC stream: ";
constexpr std::string_view kUnsupported = "A currently unsupported feature of the FLAC format was encountered: ";

std::string ill_formed(std::string_view why) { return fmt::format("{}{}", kIllFormed, why); }

struct Decoding {
  ByteSource* source = nullptr;
  StereoSink* sink = nullptr;
  std::optional<std::array<std::byte, 2>> min_block;  // read in place of STREAMINFO's minimum block size
  std::uint64_t pos = 0;          // bytes read so far
  std::array<std::byte, 12> head{};
  bool hit_end = false;
  bool have_info = false;
  bool started = false;
  unsigned bits = 0;
  unsigned channels = 0;
  std::uint32_t rate = 0;
  std::uint64_t total = 0;   // 0: not stated
  std::uint64_t frames = 0;  // decoded so far
  std::uint64_t frames_end = 0;  // the byte after the last frame decoded
  float scale = 1.0f;
  std::vector<float> out;
  std::optional<std::string> error;     // the first fault; decoding stops there
  std::optional<std::string> io_error;  // a failed read: the system's text, told as it is
};

FLAC__StreamDecoderReadStatus on_read(const FLAC__StreamDecoder*, FLAC__byte buffer[], std::size_t* bytes,
                                      void* data) {
  auto& d = *static_cast<Decoding*>(data);
  auto got = d.source->read(std::span(reinterpret_cast<std::byte*>(buffer), *bytes));
  if (!got) {
    d.io_error = got.error();
    *bytes = 0;
    return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
  }
  for (std::size_t i = 0; i < *got; ++i) {
    const std::uint64_t at = d.pos + i;
    if (at < d.head.size()) d.head[at] = static_cast<std::byte>(buffer[i]);
    // Bytes 8 and 9 hold STREAMINFO's minimum block size.
    if (d.min_block && (at == 8 || at == 9)) buffer[i] = static_cast<FLAC__byte>((*d.min_block)[at - 8]);
  }
  d.pos += *got;
  *bytes = *got;
  if (*got == 0) {
    d.hit_end = true;
    return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
  }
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

FLAC__StreamDecoderTellStatus on_tell(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* data) {
  *offset = static_cast<Decoding*>(data)->pos;
  return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderWriteStatus on_write(const FLAC__StreamDecoder* decoder, const FLAC__Frame* frame,
                                        const FLAC__int32* const buffer[], void* data) {
  auto& d = *static_cast<Decoding*>(data);
  // A frame after a fault (for example the silence libFLAC writes for a frame whose CRC failed)
  // is not taken.
  if (d.error) return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
  if (!d.have_info) {
    d.error = ill_formed("streaminfo block missing");
    return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
  }
  // Samples are placed by STREAMINFO's channel count and scaled by its bits: a frame that
  // disagrees cannot be placed.
  if (frame->header.channels != d.channels || frame->header.bits_per_sample != d.bits) {
    d.error = ill_formed("frame header disagrees with streaminfo");
    return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
  }
  if (!d.started) {
    d.sink->start(d.rate);
    d.started = true;
  }
  // Mono is doubled; of wider frames the first two channels are kept.
  const std::size_t n = frame->header.blocksize;
  const FLAC__int32* l = buffer[0];
  const FLAC__int32* r = buffer[d.channels > 1 ? 1 : 0];
  d.out.resize(2 * n);
  for (std::size_t i = 0; i < n; ++i) {
    d.out[2 * i] = static_cast<float>(l[i]) * d.scale;
    d.out[2 * i + 1] = static_cast<float>(r[i]) * d.scale;
  }
  d.sink->take(d.out);
  d.frames += n;
  FLAC__uint64 end = 0;
  if (FLAC__stream_decoder_get_decode_position(decoder, &end)) d.frames_end = end;
  return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void on_error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* data) {
  auto& d = *static_cast<Decoding*>(data);
  if (d.error) return;
  // Bytes after the last of the stated samples (a tag appended by another program) end nothing.
  if (d.total != 0 && d.frames >= d.total) return;
  // libFLAC tells a stream that ends inside a frame as lost sync once it has run out of input.
  if (d.hit_end) {
    d.error = d.frames == 0 ? "the file ends before the first FLAC frame is complete" : "it ends inside a frame";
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

// A fault's reason after the first sample: without the prefix that marks faults before it.
std::string damage(std::string_view reason) {
  for (std::string_view prefix : {kIllFormed, kUnsupported})
    if (reason.starts_with(prefix)) return std::string(reason.substr(prefix.size()));
  return std::string(reason);
}

struct Attempt {
  std::expected<void, std::string> result;
  bool before_first_sample = false;
  std::array<std::byte, 12> head{};
  std::uint64_t read = 0;  // bytes of the stream read
};

Attempt decode_once(ByteSource& source, StereoSink& sink, std::optional<std::array<std::byte, 2>> min_block) {
  Attempt a;
  const auto failed = [&](std::string why) {
    a.result = std::unexpected(std::move(why));
    return std::move(a);
  };
  std::unique_ptr<FLAC__StreamDecoder, DecoderFree> decoder(FLAC__stream_decoder_new());
  if (!decoder) return failed("the FLAC decoder could not be made (out of memory)");
  Decoding d;
  d.source = &source;
  d.sink = &sink;
  d.min_block = min_block;
  if (FLAC__stream_decoder_init_stream(decoder.get(), on_read, nullptr, on_tell, nullptr, nullptr, on_write,
                                       on_metadata, on_error, &d) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
    return failed(ill_formed("decoder could not start"));

  // Its result adds nothing: every fault reaches a callback or shows in the state.
  FLAC__stream_decoder_process_until_end_of_stream(decoder.get());
  const FLAC__StreamDecoderState state = FLAC__stream_decoder_get_state(decoder.get());
  a.head = d.head;
  a.read = d.pos;
  a.before_first_sample = d.frames == 0;
  if (d.io_error) return failed(*d.io_error);
  if (!d.error && state != FLAC__STREAM_DECODER_END_OF_STREAM) {
    // libFLAC also names a metadata block whose stated length cannot be right "memory allocation".
    d.error = state == FLAC__STREAM_DECODER_MEMORY_ALLOCATION_ERROR
                  ? ill_formed("a metadata block could not be read (damaged, or too large to hold)")
                  : ill_formed(FLAC__StreamDecoderStateString[state]);
  }
  if (!d.error && d.have_info && d.total != 0 && d.frames < d.total)
    d.error = d.frames == 0 ? "the file ends before the first FLAC frame is complete"
                            : fmt::format("it ends after {} of the {} samples it states", d.frames, d.total);
  // Without a stated length, a stream cut inside a frame shows only as bytes left after the last
  // whole one (libFLAC ends quietly there).
  if (!d.error && d.total == 0 && d.frames > 0 && d.pos > d.frames_end)
    d.error = fmt::format("{} bytes after the last whole frame", d.pos - d.frames_end);
  if (d.frames == 0) {
    if (d.error) return failed(*d.error);
    if (!d.have_info) {
      if (d.hit_end) return failed("the file ends inside the FLAC metadata");
      return failed(ill_formed("streaminfo block missing"));
    }
  } else if (d.error) {
    const double seconds = std::round(static_cast<double>(d.frames) / d.rate * 1000.0) / 1000.0;
    return failed(fmt::format("damaged FLAC stream ({}): only the first {} seconds could be read", damage(*d.error),
                              util::num_text(seconds)));
  }
  if (!d.started) sink.start(d.rate);
  return a;
}

}  // namespace

std::expected<void, std::string> read_flac(const OpenSource& open, StereoSink& sink) {
  auto source = open();
  if (!source) return std::unexpected(source.error());
  Attempt first = decode_once(*source, sink, std::nullopt);
  if (first.result || !first.before_first_sample) return first.result;
  // Some writers state a minimum block size that differs from the fixed size they used, which
  // strict decoders refuse; the retry states the fixed size for both.
  const auto at = [&](std::size_t i) { return std::to_integer<unsigned>(first.head[i]); };
  if (first.read >= 13 && (at(4) & 0x7F) == 0 && (at(8) != at(10) || at(9) != at(11))) {
    auto again_source = open();
    if (again_source) {
      Attempt again = decode_once(*again_source, sink, std::array{first.head[10], first.head[11]});
      if (again.result) return again.result;
      // A retry that broke after its first sample has given the sink samples: its error stands.
      if (!again.before_first_sample) return again.result;
    }
  }
  return first.result;
}

std::expected<Interleaved, std::string> flac(std::span<const std::byte> bytes) {
  CollectingSink sink;
  auto r = read_flac([&]() -> std::expected<ByteSource, std::string> { return ByteSource::of(bytes); }, sink);
  if (!r) return std::unexpected(r.error());
  return sink.take_audio();
}

}  // namespace tessaline_core::audio
