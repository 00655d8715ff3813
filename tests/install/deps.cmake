# The install test installs this build: everything that is installed is built first.
add_dependencies(${test_target} sorvane sorvane-cli sorvane-vst3 sorvane-video sorvane-guide)
target_compile_definitions(${test_target} PRIVATE SORVANE_BUILD_DIR="${CMAKE_BINARY_DIR}"
                           SORVANE_CMAKE="${CMAKE_COMMAND}")
# The installed window program's Help is clicked on an Xvfb of the test's (tests/support/xvfb.hpp speaks Xlib).
pkg_check_modules(TEST_X11 REQUIRED IMPORTED_TARGET x11)
target_link_libraries(${test_target} PRIVATE PkgConfig::TEST_X11)
