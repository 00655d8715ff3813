# The install test installs this build: everything that is installed is built first.
add_dependencies(${test_target} sorvane sorvane-cli sorvane-vst3 sorvane-video sorvane-guide)
target_compile_definitions(${test_target} PRIVATE SORVANE_BUILD_DIR="${CMAKE_BINARY_DIR}"
                           SORVANE_CMAKE="${CMAKE_COMMAND}")
