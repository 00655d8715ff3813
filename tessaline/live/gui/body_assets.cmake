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
