# The start-up tests run the program itself.
add_dependencies(${test_target} sorvane)
target_compile_definitions(${test_target} PRIVATE SORVANE_PROGRAM="$<TARGET_FILE:sorvane>")
# The window hooks' test opens a GLFW window on its own Xvfb (tests/support/xvfb.hpp speaks Xlib).
pkg_check_modules(TEST_X11 REQUIRED IMPORTED_TARGET x11)
target_link_libraries(${test_target} PRIVATE PkgConfig::TEST_X11)
