# The same host as the plug-in bench: the bundle opened as a host opens it.
include(${PROJECT_SOURCE_DIR}/bench/vst/deps.cmake)
