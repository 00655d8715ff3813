# The video is made through the video module, which is looked for beside the program.
add_dependencies(${bench_target} sorvane-video)
add_custom_command(TARGET ${bench_target} POST_BUILD
                   COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:sorvane-video>
                           $<TARGET_FILE_DIR:${bench_target}>)
