#pragma once
// The CPU time of the plug-in's process calls per audio second against the offline render of the
// same notes (the render the application runs for a file), for the default wind sound and the
// piano, at host buffers of 128 and 512 frames.
#include <algorithm>
#include <string>

#include "tests/vst/test_host.hpp"

namespace sorvane_bench {

// Prints one line per sound ("winds", "piano", or only the one named) and host buffer size;
// returns 0, or 2 when a sound cannot be made.
int offline_ratio(sorvane_test::vsthost::Module& module, double seconds, const std::string& only);

}  // namespace sorvane_bench
