# The regeneration test runs the real generator program (in the plain build only: under the
# sanitizers it would only be slow, and it tests data, not memory).
add_dependencies(${test_target} piano_tables)
target_compile_definitions(${test_target} PRIVATE PIANO_TABLES_TOOL="$<TARGET_FILE:piano_tables>")
if(SORVANE_SANITIZE)
  target_compile_definitions(${test_target} PRIVATE SORVANE_SANITIZED=1)
endif()
