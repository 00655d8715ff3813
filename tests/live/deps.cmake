# The tests run the real program against real sound servers: its path is compiled in, and it is
# built before them.
add_dependencies(${test_target} sorvane-cli)
target_compile_definitions(${test_target} PRIVATE SORVANE_CLI_PATH="$<TARGET_FILE:sorvane-cli>")
