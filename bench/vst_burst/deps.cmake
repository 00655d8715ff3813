# The plug-in's bundle, opened as a host opens it, beside the host side driven directly.
add_dependencies(${bench_target} sorvane-vst3)
target_compile_definitions(${bench_target} PRIVATE SORVANE_VST_BUNDLE="${CMAKE_BINARY_DIR}/Sorvane.vst3")
target_include_directories(${bench_target} PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(${bench_target} PRIVATE ${CMAKE_DL_LIBS})
# The tests' host objects check their calls with GoogleTest's expectations.
find_package(GTest REQUIRED)
target_link_libraries(${bench_target} PRIVATE GTest::gtest)
