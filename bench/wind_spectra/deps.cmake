# The recordings' analysis, shared with the measuring tool.
target_link_libraries(${bench_target} PRIVATE wind-spectra-lib)
