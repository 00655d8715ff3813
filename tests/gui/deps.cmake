# The close request's X client (tests/support/xvfb.hpp) speaks Xlib.
pkg_check_modules(TEST_X11 REQUIRED IMPORTED_TARGET x11)
target_link_libraries(${test_target} PRIVATE PkgConfig::TEST_X11)
# The main screen's clicks in the program itself.
add_dependencies(${test_target} sorvane)
target_compile_definitions(${test_target} PRIVATE SORVANE_PROGRAM="$<TARGET_FILE:sorvane>")
# The user guide Help opens from the build: beside the program and in the plug-in's bundle.
add_dependencies(${test_target} sorvane-guide)
target_compile_definitions(${test_target} PRIVATE SORVANE_VST3_BUNDLE="${CMAKE_BINARY_DIR}/Sorvane.vst3")
