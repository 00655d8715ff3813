pkg_check_modules(BENCH_AUDIO_LIBFLAC REQUIRED IMPORTED_TARGET flac)
target_link_libraries(${bench_target} PRIVATE PkgConfig::BENCH_AUDIO_LIBFLAC)
