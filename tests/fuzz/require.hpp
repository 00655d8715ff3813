#pragma once
// A fuzz target's check: a broken promise aborts, which libFuzzer reports as a crash.
#include <cstdio>
#include <cstdlib>

namespace fuzz {

inline void require(bool ok, const char* target, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "%s: %s\n", target, what);
    std::abort();
  }
}

}  // namespace fuzz
