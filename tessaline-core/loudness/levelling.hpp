#pragma once
// Levelling of a finished stereo file to a target integrated loudness with its true peak held at
// a ceiling, by repeated passes through a file limiter. The thread that renders the file; it
// allocates small blocks only: the audio is levelled where it lies.
#include <string>
#include <vector>

namespace tessaline_core::loudness {

enum class Outcome : unsigned char {
  Reached = 0,  // the target was met, or the passes ran out
  AtMost = 1,   // the target lies beyond the limiting allowance: as loud as it may be
  Silent = 2,   // nothing to measure; the audio was left alone
};

struct Levelled {
  double before = 0.0;  // integrated loudness of the input, LUFS
  double after = 0.0;   // integrated loudness of the output, LUFS
  double peak = 0.0;    // true peak of the output, dB
  double gain = 0.0;    // gain actually applied to the delivered audio, dB
  double most = 0.0;    // largest gain reduction of the limiter in the last pass, dB (positive)
  double busy = 0.0;    // share of the last pass's 256-sample blocks with the limiter below 0.99
  Outcome outcome = Outcome::Reached;

  // One line: "-14.0 LUFS, true peak -1.0 dB (+5.3 dB from -19.3 LUFS; no limiting)".
  std::string says() const;
};

// Brings left and right (levelled in place, same lengths) to `target` LUFS with the true
// peak at most `ceiling` dB, asking the limiter for at most `allowance` dB of peak reduction.
Levelled level_to_at_most(std::vector<float>& left, std::vector<float>& right, double rate,
                          double target, double ceiling, double allowance);

}  // namespace tessaline_core::loudness
