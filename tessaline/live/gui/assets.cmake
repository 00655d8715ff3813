# What the window carries inside the program: its three faces, from Debian's fonts-jetbrains-mono
# and fonts-open-sans, and the program icon, drawn by tools/make_icon.py.
set(gui_assets)
set(gui_generated ${CMAKE_CURRENT_BINARY_DIR}/generated/gui)
foreach(entry "mono_regular|jetbrains-mono/JetBrainsMono-Regular.ttf|fonts-jetbrains-mono"
              "word_regular|open-sans/OpenSans-Regular.ttf|fonts-open-sans"
              "strong_semibold|open-sans/OpenSans-Semibold.ttf|fonts-open-sans")
  string(REPLACE "|" ";" parts ${entry})
  list(GET parts 0 symbol)
  list(GET parts 1 file)
  list(GET parts 2 package)
  set(font_file /usr/share/fonts/truetype/${file})
  if(NOT EXISTS ${font_file})
    message(FATAL_ERROR "${font_file} is missing: run tools/setup (it installs ${package})")
  endif()
  set(font_cpp ${gui_generated}/font_${symbol}.cpp)
  add_custom_command(OUTPUT ${font_cpp}
    COMMAND ${CMAKE_COMMAND} -DIN=${font_file} -DOUT=${font_cpp} -DNAMESPACE=tessaline::live::gui::assets
            -DSYMBOL=${symbol} -P ${PROJECT_SOURCE_DIR}/tools/embed_bytes.cmake
    DEPENDS ${font_file} ${PROJECT_SOURCE_DIR}/tools/embed_bytes.cmake
    COMMENT "Embedding ${file}")
  list(APPEND gui_assets ${font_cpp})
endforeach()

find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(icon_png ${gui_generated}/icon.png)
add_custom_command(OUTPUT ${icon_png}
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/make_icon.py ${icon_png}
  DEPENDS ${PROJECT_SOURCE_DIR}/tools/make_icon.py
  COMMENT "Drawing the program icon")
set(icon_cpp ${gui_generated}/icon_png.cpp)
add_custom_command(OUTPUT ${icon_cpp}
  COMMAND ${CMAKE_COMMAND} -DIN=${icon_png} -DOUT=${icon_cpp} -DNAMESPACE=tessaline::live::gui::assets
          -DSYMBOL=icon_png -P ${PROJECT_SOURCE_DIR}/tools/embed_bytes.cmake
  DEPENDS ${icon_png} ${PROJECT_SOURCE_DIR}/tools/embed_bytes.cmake
  COMMENT "Embedding the program icon")
list(APPEND gui_assets ${icon_cpp})
include(${CMAKE_CURRENT_LIST_DIR}/body_assets.cmake)
