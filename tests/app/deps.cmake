pkg_check_modules(TEST_LIBFLAC REQUIRED IMPORTED_TARGET flac)
target_link_libraries(${test_target} PRIVATE PkgConfig::TEST_LIBFLAC)
# The video tests make videos through the video module, which is looked for beside the program.
add_dependencies(${test_target} sorvane-video)
add_custom_command(TARGET ${test_target} POST_BUILD
                   COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:sorvane-video>
                           $<TARGET_FILE_DIR:${test_target}>)
