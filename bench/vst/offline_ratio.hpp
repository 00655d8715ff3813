#pragma once
// The CPU time of the plug-in's process calls per audio second against the offline render of the
// same notes (the render the application runs for a file), for the default wind sound and the
// piano, at host buffers of 128 and 512 frames. The reference is that offline render (block
// calls, the room's shared 2x2 transforms); process renders in pieces, so the room and the body
// run their convolvers in chunk mode.
//
// Process CPU ms per audio second / ratio to the offline render, 20 s of chords, 48 kHz, a loaded
// 15-core EPYC (two runs each; the load moves both columns by up to a third):
//   before (78f26aa, 1024-tap dot a sample):  winds 128  17.3-19.1 / 2.80-3.01x
//                                             winds 512  16.6-18.6 / 2.69-2.93x
//                                             piano 128  38.4-47.2 / 1.81-2.02x
//                                             piano 512  25.4-29.9 / 1.23-1.28x
//   after (near part of 64-sample blocks):    winds 128  11.2-12.2 / 1.57-1.77x
//                                             winds 512  10.2-11.0 / 1.42-1.61x
//                                             piano 128  35.2-36.7 / 1.57-1.69x
//                                             piano 512  23.5-23.7 / 1.05-1.08x
#include <algorithm>
#include <string>

#include "tests/vst/test_host.hpp"

namespace sorvane_bench {

// Prints one line per sound ("winds", "piano", or only the one named) and host buffer size;
// returns 0, or 2 when a sound cannot be made.
int offline_ratio(sorvane_test::vsthost::Module& module, double seconds, const std::string& only);

}  // namespace sorvane_bench
