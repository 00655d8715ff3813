#pragma once
// Decoded audio held in memory, and the turning of any channel count into stereo.
// Pure functions; any thread but the sound thread (they allocate).
#include <cstdint>
#include <span>
#include <vector>

namespace tessaline_core::audio {

// Interleaved stereo at full scale 1.0 (left, right, left, ...) and the file's sample rate.
struct Interleaved {
  std::vector<float> samples;
  std::uint32_t rate = 0;
};

// Two channels of one length, one value per frame.
struct Channels {
  std::vector<float> left;
  std::vector<float> right;
};

// Interleaved samples of `channels` channels as interleaved stereo: mono is doubled; of wider
// frames the first two values are kept. A frame is written once its second value is there, so a
// partial last frame of two or more values still counts. No channels give no samples.
std::vector<float> stereo(std::span<const float> samples, std::uint16_t channels);

// `stereo` for samples that come in pieces: a frame that one piece leaves unfinished is finished
// by the next, so the pieces may be cut anywhere.
class StereoFold {
 public:
  explicit StereoFold(std::uint16_t channels) : channels_(channels) {}
  // The stereo frames that `samples` complete, in place of out's contents.
  void fold(std::span<const float> samples, std::vector<float>& out);

 private:
  std::uint16_t channels_;
  std::uint16_t at_ = 0;  // position of the next sample in its frame
  float left_ = 0.0f;
};

// Even positions to the left, odd ones to the right (a lone last value is dropped).
Channels split(std::span<const float> interleaved);

// Catmull-Rom resampling of interleaved stereo from `from` Hz to `to` Hz, in f64. `from` must not
// be 0 (readers refuse such files). Two frames or fewer give empty channels.
Channels resample(std::span<const float> interleaved, std::uint32_t from, std::uint32_t to);

// `resample` for stereo that comes in pieces (a file as it is decoded): the same frames, bit for
// bit, however the input is cut, holding only the few input frames the next outputs need.
class Resampler {
 public:
  Resampler(std::uint32_t from, std::uint32_t to);
  // The output frames that `interleaved` (whole stereo frames) makes certain, in place of out's
  // contents.
  void add(std::span<const float> interleaved, Channels& out);
  // The last output frames, once the input has ended, in place of out's contents.
  void finish(Channels& out);

 private:
  // Output frame i from the held input; `last` is the last input frame once the input has ended.
  void emit(std::size_t i, std::int64_t last, Channels& out) const;
  void drop_unneeded();

  std::uint32_t from_, to_;
  double step_;
  std::vector<float> held_;  // interleaved input frames from `base_` on
  std::size_t base_ = 0;     // input index of held_'s first frame
  std::size_t seen_ = 0;     // input frames so far
  std::size_t next_ = 0;     // the next output frame
};

}  // namespace tessaline_core::audio
