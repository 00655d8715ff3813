/*
 * Turns two float channels into a 16- or 24-bit stereo FLAC stream with libFLAC. encode_into
 * drives the encoder; its callbacks share one Stream, which tracks the position and passes the
 * bytes to a Sink, either memory or a part file. After the encoder has finished and rewritten its
 * header, encode_into corrects one header field itself. encode_flac returns the bytes,
 * write_flac_into fills a PartFile that the caller commits, and write_flac does the whole job for
 * a path.
 */
#include "tessaline/flac/write_flac.hpp"

#include <FLAC/stream_encoder.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>

#include "tessaline/audio_out/wav_writer.hpp"
#include "tessaline/files/part_file.hpp"

namespace tessaline {
namespace {

// Frames per channel in a FLAC block, and also the size of the pieces converted at a time.
constexpr unsigned kBlock = 4096;

// Where the encoder's stream goes. The encoder writes it in order, then seeks back to rewrite
// STREAMINFO once it knows the totals; `at` never lies beyond what was written.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual bool write_at(std::uint64_t at, std::span<const std::byte> bytes) = 0;
};

class MemorySink final : public Sink {
 public:
  bool write_at(std::uint64_t at, std::span<const std::byte> more) override {
    const std::size_t from = static_cast<std::size_t>(at);
    // Grows only by what reaches past the end: with 100 bytes held, 10 bytes at 95 overwrite the
    // last five and extend the vector to 105.
    if (from + more.size() > bytes.size()) bytes.resize(from + more.size());
    std::memcpy(bytes.data() + from, more.data(), more.size());
    return true;
  }
  std::vector<std::byte> bytes;
};

// Straight into a part file, so that the encoded stream is never held whole.
class FileSink final : public Sink {
 public:
  explicit FileSink(PartFile& file) : file_(file) {}
  bool write_at(std::uint64_t at, std::span<const std::byte> bytes) override {
    // Splits the bytes at the end of the file: with end_ 100, 10 bytes at 95 become five
    // overwritten and five appended. The subtraction is unsigned, so `at` beyond end_ would wrap;
    // on_seek refuses such positions. The overwrite goes through pwrite, which leaves the
    // descriptor's own position alone, so later appends still land at the end.
    const std::size_t inside = static_cast<std::size_t>(std::min<std::uint64_t>(end_ - at, bytes.size()));
    if (inside > 0 && !check(file_.write_at(at, bytes.first(inside)))) return false;
    if (inside < bytes.size() && !check(file_.write(bytes.subspan(inside)))) return false;
    end_ = std::max(end_, at + bytes.size());
    return true;
  }
  int error() const { return error_; }

 private:
  bool check(std::expected<void, int> done) {
    // Kept so that write_flac_into can report the errno value, as the callback can only tell the
    // encoder that the write failed.
    if (!done) error_ = done.error();
    return done.has_value();
  }
  PartFile& file_;
  std::uint64_t end_ = 0;
  int error_ = 0;
};

// The encoder's position in its stream, and the stream's first 12 bytes as they now stand.
struct Stream {
  // `at` falls behind `end` once the encoder seeks back. `head` lets encode_into look at the
  // finished header without reading the sink, which has no way to read.
  Sink* sink = nullptr;
  std::uint64_t at = 0;
  std::uint64_t end = 0;
  std::array<std::byte, 12> head{};
};

FLAC__StreamEncoderWriteStatus on_write(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t n,
                                        uint32_t, uint32_t, void* data) {
  auto& s = *static_cast<Stream*>(data);
  const auto bytes = std::as_bytes(std::span(buffer, n));
  // Copies whatever part of this write falls in the first 12 bytes, so a rewrite after a seek
  // updates the copy too. Ten bytes at 8 set head[8] to head[11] from the first four; from
  // position 12 on the loop does nothing.
  for (std::uint64_t i = s.at; i < std::min<std::uint64_t>(s.at + n, s.head.size()); ++i)
    s.head[static_cast<std::size_t>(i)] = bytes[static_cast<std::size_t>(i - s.at)];
  if (!s.sink->write_at(s.at, bytes)) return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
  s.at += n;
  s.end = std::max(s.end, s.at);
  return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

FLAC__StreamEncoderSeekStatus on_seek(const FLAC__StreamEncoder*, FLAC__uint64 offset, void* data) {
  auto& s = *static_cast<Stream*>(data);
  // Seeking to the end itself is allowed, beyond it would leave a gap that neither sink can take.
  if (offset > s.end) return FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
  s.at = offset;
  return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
}

FLAC__StreamEncoderTellStatus on_tell(const FLAC__StreamEncoder*, FLAC__uint64* offset, void* data) {
  *offset = static_cast<const Stream*>(data)->at;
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


// 2^(bits-1) - 1: +1 and -1 map symmetrically, the most negative code never occurs.
float full_scale(unsigned bits) {
  // 16 bits give 32767 and 24 bits 8388607, both exact as float. The shift is made in 64 bits so
  // that 32 bits does not overflow; a width outside 2 to 32 gives 0.
  return bits >= 2 && bits <= 32 ? static_cast<float>((std::int64_t{1} << (bits - 1)) - 1) : 0.0f;
}

void interleave(std::span<const float> left, std::span<const float> right, float full, std::span<std::int32_t> out) {
  // Runs over the length of `left`: `right` must be at least as long, and `out` twice that.
  for (std::size_t i = 0; i < left.size(); ++i) {
    out[2 * i] = audio_out::int_sample(left[i], full);
    out[2 * i + 1] = audio_out::int_sample(right[i], full);
  }
}

// The stream into `sink`, converted block by block as the encoder takes it.
std::expected<void, std::string> encode_into(const tessaline_core::render::Rendered& rendered, unsigned bits,
                                             Sink& sink) {
  if (bits != 16 && bits != 24)
    return std::unexpected("FLAC config: " + std::to_string(bits) + " bits per sample is not written");
  // The longer channel's surplus is dropped. With no frames the loop below is skipped, and the
  // stream holds only its metadata.
  const std::size_t frames = std::min(rendered.left.size(), rendered.right.size());

  std::unique_ptr<FLAC__StreamEncoder, EncoderDeleter> encoder(FLAC__stream_encoder_new());
  if (!encoder) return std::unexpected(std::string("FLAC config: out of memory"));
  FLAC__StreamEncoder* e = encoder.get();
  // The setters work only before the encoder is initialised; the first one refused ends the chain.
  const bool configured =
      FLAC__stream_encoder_set_channels(e, 2) && FLAC__stream_encoder_set_bits_per_sample(e, bits) &&
      FLAC__stream_encoder_set_sample_rate(e, rendered.rate) && FLAC__stream_encoder_set_blocksize(e, kBlock) &&
      FLAC__stream_encoder_set_total_samples_estimate(e, frames);
  if (!configured) return std::unexpected("FLAC config: " + state_text(e));

  Stream stream{.sink = &sink};
  // Initialising already writes the signature and the metadata through on_write, so `stream` must
  // have its sink by now.
  const FLAC__StreamEncoderInitStatus init =
      FLAC__stream_encoder_init_stream(e, on_write, on_seek, on_tell, nullptr, &stream);
  if (init != FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
    std::string why = FLAC__StreamEncoderInitStatusString[init];
    // This status only says that the encoder itself failed; its state holds the reason.
    if (init == FLAC__STREAM_ENCODER_INIT_STATUS_ENCODER_ERROR) why += ": " + state_text(e);
    return std::unexpected((describes_stream(init) ? "FLAC encoding failed: " : "FLAC config: ") + why);
  }
  // Whole blocks at a time keep the encoder's own buffering small.
  const float full = full_scale(bits);
  std::vector<std::int32_t> block(2 * kBlock);
  const std::span<const float> left(rendered.left), right(rendered.right);
  for (std::size_t at = 0; at < frames; at += kBlock) {
    // 10000 frames go in as 4096, 4096 and 1808; the last round leaves old samples in the rest of
    // `block`, which the count passed below keeps out.
    const std::size_t n = std::min<std::size_t>(kBlock, frames - at);
    interleave(left.subspan(at, n), right.subspan(at, n), full, block);
    if (!FLAC__stream_encoder_process_interleaved(e, block.data(), static_cast<uint32_t>(n))) {
      return std::unexpected("FLAC encoding failed: " + state_text(e));
    }
  }
  // Encodes what is still buffered, then seeks back to rewrite STREAMINFO, so `head` is final only
  // after this call.
  if (!FLAC__stream_encoder_finish(e)) return std::unexpected("FLAC encoding failed: " + state_text(e));

  // A stream of fixed blocks declares its block size as both its minimum and its maximum.
  const auto& h = stream.head;
  // The signature takes bytes 0 to 3 and the block header 4 to 7. The low seven bits of byte 4 are
  // the block type, 0 for STREAMINFO; the top bit only marks the last metadata block.
  if (stream.end > 12 && std::memcmp(h.data(), "fLaC", 4) == 0 && (static_cast<unsigned>(h[4]) & 0x7F) == 0) {
    // Bytes 8 and 9 hold the minimum block size, 10 and 11 the maximum, which is copied over it.
    // STREAMINFO's MD5 covers the audio samples alone, so it stays valid.
    if (!sink.write_at(8, std::span(h).subspan(10, 2))) return std::unexpected(std::string("FLAC encoding failed"));
  }
  return {};
}

}  // namespace

std::vector<std::int32_t> flac_samples(std::span<const float> left, std::span<const float> right, unsigned bits) {
  // Cut to the shorter channel as in encode_into, so for 16 and 24 bits these are the very
  // integers the encoder is given.
  const std::size_t n = std::min(left.size(), right.size());
  std::vector<std::int32_t> out(2 * n);
  interleave(left.first(n), right.first(n), full_scale(bits), out);
  return out;
}

std::expected<std::vector<std::byte>, std::string> encode_flac(const tessaline_core::render::Rendered& rendered,
                                                               unsigned bits) {
  MemorySink sink;
  if (auto e = encode_into(rendered, bits, sink); !e) return std::unexpected(e.error());
  // A member is not moved out implicitly; without the move the whole stream would be copied.
  return std::move(sink.bytes);
}

std::expected<void, std::string> write_flac_into(PartFile& file, const tessaline_core::render::Rendered& rendered,
                                                 unsigned bits) {
  if (file.in_place()) {
    // A FIFO or device cannot be written back into: the stream is made whole first.
    auto bytes = encode_flac(rendered, bits);
    if (!bytes) return std::unexpected(bytes.error());
    if (auto w = file.write(*bytes); !w) return std::unexpected(std::strerror(w.error()));
    return {};
  }
  FileSink sink(file);
  auto done = encode_into(rendered, bits, sink);
  // The system's own reason, not the encoder's word for a failed write.
  if (sink.error() != 0) return std::unexpected(std::strerror(sink.error()));
  return done;
}

std::expected<void, std::string> write_flac(const std::filesystem::path& path,
                                            const tessaline_core::render::Rendered& rendered, unsigned bits) {
  auto file = PartFile::create(path);
  if (!file) return std::unexpected(std::strerror(file.error()));
  // Returning before the commit drops the part file and leaves the old file in place.
  if (auto w = write_flac_into(*file, rendered, bits); !w) return w;
  if (auto c = file->commit(); !c) return std::unexpected(std::strerror(c.error()));
  return {};
}

}  // namespace tessaline
