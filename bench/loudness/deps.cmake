# libebur128's true peak is the reference the true-peak scan races.
pkg_check_modules(EBUR128 REQUIRED IMPORTED_TARGET libebur128)
target_link_libraries(${bench_target} PRIVATE PkgConfig::EBUR128)
