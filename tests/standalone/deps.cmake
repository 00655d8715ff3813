# The start-up tests run the program itself.
add_dependencies(${test_target} sorvane)
target_compile_definitions(${test_target} PRIVATE SORVANE_PROGRAM="$<TARGET_FILE:sorvane>")
