# The allocation watch over the real-time threads comes from the tests' allocation counter.
target_link_libraries(${bench_target} PRIVATE test-alloc-counter)
target_include_directories(${bench_target} PRIVATE ${PROJECT_SOURCE_DIR})
