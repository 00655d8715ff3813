# The editor's frames in the built bundle, opened by the test host under Xvfb.
pkg_check_modules(BENCH_EDITOR_LIBS REQUIRED IMPORTED_TARGET x11)
add_dependencies(${bench_target} sorvane-vst3)
target_compile_definitions(${bench_target} PRIVATE SORVANE_VST_BUNDLE="${CMAKE_BINARY_DIR}/Sorvane.vst3")
target_link_libraries(${bench_target} PRIVATE PkgConfig::BENCH_EDITOR_LIBS ${CMAKE_DL_LIBS})
