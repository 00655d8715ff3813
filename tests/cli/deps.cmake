# The tests run the real program: its path is compiled in, and it is built before them.
add_dependencies(${test_target} sorvane-cli)
target_compile_definitions(${test_target} PRIVATE SORVANE_CLI_PATH="$<TARGET_FILE:sorvane-cli>")
# libebur128 is the reference the loudness command is checked against.
pkg_check_modules(EBUR128 REQUIRED IMPORTED_TARGET libebur128)
target_link_libraries(${test_target} PRIVATE PkgConfig::EBUR128)
