# Reference: zita-convolver (Debian libzita-convolver-dev), which ships no pkg-config file.
find_package(Threads REQUIRED)
find_library(ZITA_CONVOLVER zita-convolver REQUIRED)
target_link_libraries(${bench_target} PRIVATE ${ZITA_CONVOLVER} Threads::Threads)
