#pragma once
// The instrument's own dynamic range, measured on the natural-range thread for one set of
// parameters at a time: the last measurement, the one under way, the parameters whose
// measurement gave no result (not measured again every frame until they change), and the
// dynamics steps asked while the range of the parameters heard was unknown. Window's thread.
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "tessaline-core/params/params.hpp"
#include "tessaline-core/util/channel.hpp"

namespace tessaline::live {

class NaturalRange {
 public:
  using Params = tessaline_core::params::Params;
  // What the natural-range thread sends: the parameters and their range, none when it could not
  // be measured.
  using Measured = std::pair<Params, std::optional<double>>;
  // Steps asked beyond this many while a measurement runs only pile up at an end of the range.
  static constexpr std::size_t kMostWaitingSteps = 64;

  // The range measured for `p`; none while the last measurement was of other parameters.
  std::optional<double> of(const Params& p) const;
  // The last measurement that gave a range: its parameters and the range.
  const std::optional<std::pair<Params, double>>& last() const { return last_; }
  // The parameters of the last measurement that gave none, kept until asked again.
  const std::optional<Params>& failed() const { return failed_; }
  bool failed_for(const Params& p) const { return failed_ && *failed_ == p; }
  bool measuring() const { return job_.has_value(); }

  // A measurement under way from now, its result to come on `result`.
  void begin(tessaline_core::util::Receiver<Measured> result) { job_.emplace(std::move(result)); }
  // The measurement under way, once it has ended: its range kept as the last one, or its
  // parameters as failed (the last range stays). True when it ended.
  bool take_landed();
  // A range measured for `p`, kept as the last one.
  void keep(Params p, double range) { last_.emplace(std::move(p), range); }
  // No range known any more (the next steps wait for a measurement).
  void forget() { last_.reset(); }
  // Asked again: an earlier failure for `p` is tried once more.
  void retry(const Params& p) {
    if (failed_for(p)) failed_.reset();
  }

  // A dynamics step (true up) asked; beyond kMostWaitingSteps waiting it is dropped.
  void ask_step(bool up) {
    if (steps_.size() < kMostWaitingSteps) steps_.push_back(up);
  }
  bool steps_waiting() const { return !steps_.empty(); }
  // The steps waiting, in the order asked; none wait afterwards.
  std::vector<bool> take_steps() { return std::exchange(steps_, {}); }

 private:
  std::optional<std::pair<Params, double>> last_;
  std::optional<tessaline_core::util::Receiver<Measured>> job_;
  std::optional<Params> failed_;
  std::vector<bool> steps_;
};

}  // namespace tessaline::live
