# The reproduction test runs the real measuring tool's build step.
add_dependencies(${test_target} wind_spectra)
target_compile_definitions(${test_target} PRIVATE WIND_SPECTRA_TOOL="$<TARGET_FILE:wind_spectra>")
