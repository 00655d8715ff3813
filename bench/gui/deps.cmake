# Xvfb's close message sender (tests/support/xvfb.hpp) speaks Xlib.
pkg_check_modules(BENCH_X11 REQUIRED IMPORTED_TARGET x11)
target_link_libraries(${bench_target} PRIVATE PkgConfig::BENCH_X11)
