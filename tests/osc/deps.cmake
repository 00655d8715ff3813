# The picture-colour test writes its pictures with libpng.
pkg_check_modules(OSC_TEST_LIBS REQUIRED IMPORTED_TARGET libpng libjpeg)
target_link_libraries(${test_target} PRIVATE PkgConfig::OSC_TEST_LIBS)
# The picture-colour swap test runs the real program: its path is compiled in, and it is built before them.
add_dependencies(${test_target} sorvane-cli)
target_compile_definitions(${test_target} PRIVATE SORVANE_CLI_PATH="$<TARGET_FILE:sorvane-cli>")
