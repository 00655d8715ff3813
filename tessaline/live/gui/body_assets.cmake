# What the main screen's body carries inside the program: the slider hints (data/gui) and the
# two pictures of the sound area, drawn by tools/make_sound_pictures.py.
set(hints_json ${PROJECT_SOURCE_DIR}/data/gui/slider_hints.json)
set(hints_cpp ${gui_generated}/slider_hints_json.cpp)
add_custom_command(OUTPUT ${hints_cpp}
  COMMAND ${CMAKE_COMMAND} -DIN=${hints_json} -DOUT=${hints_cpp} -DNAMESPACE=tessaline::live::gui::assets
          -DSYMBOL=slider_hints_json -P ${PROJECT_SOURCE_DIR}/tools/embed_bytes.cmake
  DEPENDS ${hints_json} ${PROJECT_SOURCE_DIR}/tools/embed_bytes.cmake
  COMMENT "Embedding the slider hints")
list(APPEND gui_assets ${hints_cpp})

set(sound_pictures ${gui_generated}/sound_hidden.png ${gui_generated}/sound_mix.png)
add_custom_command(OUTPUT ${sound_pictures}
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/make_sound_pictures.py ${sound_pictures}
  DEPENDS ${PROJECT_SOURCE_DIR}/tools/make_sound_pictures.py
  COMMENT "Drawing the sound area's pictures")
foreach(symbol sound_hidden sound_mix)
  set(picture_cpp ${gui_generated}/${symbol}_png.cpp)
  add_custom_command(OUTPUT ${picture_cpp}
    COMMAND ${CMAKE_COMMAND} -DIN=${gui_generated}/${symbol}.png -DOUT=${picture_cpp}
            -DNAMESPACE=tessaline::live::gui::assets -DSYMBOL=${symbol}_png -P ${PROJECT_SOURCE_DIR}/tools/embed_bytes.cmake
    DEPENDS ${gui_generated}/${symbol}.png ${PROJECT_SOURCE_DIR}/tools/embed_bytes.cmake
    COMMENT "Embedding the picture ${symbol}")
  list(APPEND gui_assets ${picture_cpp})
endforeach()
