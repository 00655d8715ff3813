# The regeneration test runs the real generator program.
add_dependencies(${test_target} wind_spectra)
target_compile_definitions(${test_target} PRIVATE WIND_SPECTRA_TOOL="$<TARGET_FILE:wind_spectra>")
