/*
 * Looks up the kept range by exact parameters and takes in a finished measurement without
 * blocking.
 */
#include "tessaline/live/natural_range.hpp"

#include <variant>

namespace tessaline::live {

std::optional<double> NaturalRange::of(const Params& p) const {
  if (last_ && last_->first == p) return last_->second;
  return std::nullopt;
}

bool NaturalRange::take_landed() {
  if (!job_) return false;
  auto got = job_->try_recv();
  if (std::holds_alternative<tessaline_core::util::ChannelEmpty>(got)) return false;
  if (auto* r = std::get_if<Measured>(&got)) {
    if (r->second) {
      last_.emplace(std::move(r->first), *r->second);
    } else {
      failed_ = std::move(r->first);
    }
  }
  // A channel closed with nothing sent also ends the job, leaving last_ and failed_ as they were.
  job_.reset();
  return true;
}

}  // namespace tessaline::live
