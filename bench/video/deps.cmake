# The reference conversion is FFmpeg's swscale; the encoder is ours over FFmpeg's libraries.
pkg_check_modules(BENCH_SWS REQUIRED IMPORTED_TARGET libswscale libavutil)
target_link_libraries(${bench_target} PRIVATE PkgConfig::BENCH_SWS)
