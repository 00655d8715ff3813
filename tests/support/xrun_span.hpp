#pragma once
// The cycles a test's JACK server dropped over the span of a check of event times. The test
// servers have no real-time priority: on a loaded machine the dummy driver's cycles are late or
// given up on, and every event after such a cycle moves. Times compared at a port then measure
// the server, not the program; what arrived does not, so completeness checks stay strict.
#include <cstdio>
#include <string_view>

#include "tests/support/processes.hpp"

namespace sorvane_test {

class XrunSpan {
 public:
  // The span starts now.
  explicit XrunSpan(const JackServer& jack) : jack_(jack), from_(jack.xruns()) {}
  // The xruns the server has logged since the span started.
  std::size_t count() const { return jack_.xruns() - from_; }
  // Whether the times of the span may be judged: the server dropped no cycle in it. Otherwise
  // says that `what` is not checked, and why, on the test's output.
  bool steady(std::string_view what) const {
    const std::size_t n = count();
    if (n == 0) return true;
    std::fprintf(stderr, "the JACK server dropped %zu cycle%s (xruns) over this span: %.*s not checked\n", n,
                 n == 1 ? "" : "s", static_cast<int>(what.size()), what.data());
    return false;
  }

 private:
  const JackServer& jack_;
  std::size_t from_;
};

}  // namespace sorvane_test
