# The screen's tests run the real program in tmux on renders it made: its path is compiled in.
add_dependencies(${test_target} sorvane-cli)
target_compile_definitions(${test_target} PRIVATE SORVANE_CLI_PATH="$<TARGET_FILE:sorvane-cli>")
# A stand-in for sysconf's physical memory, preloaded into the program by the memory tests.
add_library(compare_fake_memory SHARED ${CMAKE_CURRENT_LIST_DIR}/fake_memory.c)
target_link_libraries(compare_fake_memory PRIVATE ${CMAKE_DL_LIBS})
sorvane_warnings(compare_fake_memory)
add_dependencies(${test_target} compare_fake_memory)
target_compile_definitions(${test_target} PRIVATE SORVANE_FAKE_MEMORY="$<TARGET_FILE:compare_fake_memory>")
