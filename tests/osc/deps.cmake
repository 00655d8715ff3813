# The picture-colour test writes its pictures with libpng.
pkg_check_modules(OSC_TEST_LIBS REQUIRED IMPORTED_TARGET libpng libjpeg)
target_link_libraries(${test_target} PRIVATE PkgConfig::OSC_TEST_LIBS)
