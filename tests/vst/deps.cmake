# The test host opens the plug-in's bundle as a host would.
add_dependencies(${test_target} sorvane-vst3)
target_compile_definitions(${test_target} PRIVATE SORVANE_VST_BUNDLE="${CMAKE_BINARY_DIR}/Sorvane.vst3")
target_link_libraries(${test_target} PRIVATE ${CMAKE_DL_LIBS})
# The editor's tests make the host's X11 parent window and a GL context of the host's own.
pkg_check_modules(TEST_EDITOR_LIBS REQUIRED IMPORTED_TARGET x11 gl)
target_link_libraries(${test_target} PRIVATE PkgConfig::TEST_EDITOR_LIBS)
