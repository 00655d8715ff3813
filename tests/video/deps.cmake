# The tests run the real program and read its videos back with ffprobe and ffmpeg.
add_dependencies(${test_target} sorvane-cli)
target_compile_definitions(${test_target} PRIVATE SORVANE_CLI_PATH="$<TARGET_FILE:sorvane-cli>")
pkg_check_modules(VIDEO_TEST_LIBS REQUIRED IMPORTED_TARGET libpng libjpeg libavutil)
target_link_libraries(${test_target} PRIVATE PkgConfig::VIDEO_TEST_LIBS)
