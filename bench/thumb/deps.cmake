# The photos are written, and the reference decode made, with libjpeg itself.
pkg_check_modules(BENCH_THUMB_LIBS REQUIRED IMPORTED_TARGET libpng libjpeg)
target_link_libraries(${bench_target} PRIVATE PkgConfig::BENCH_THUMB_LIBS)
