# The allocation watch over the real-time threads comes from the tests' support library.
target_link_libraries(${bench_target} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,test-support>")
target_include_directories(${bench_target} PRIVATE ${PROJECT_SOURCE_DIR})
