# The measuring tool's library.
target_link_libraries(${test_target} PRIVATE wind-spectra-lib)
