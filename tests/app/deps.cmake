pkg_check_modules(TEST_LIBFLAC REQUIRED IMPORTED_TARGET flac)
target_link_libraries(${test_target} PRIVATE PkgConfig::TEST_LIBFLAC)
