// The video module's one exported symbol (exports.map hides everything else, so the module's
// own copies of the libraries it takes in never meet the program's).
#include "tessaline/video/hand.hpp"
#include "tessaline/video/make.hpp"
#include "tessaline/video/run.hpp"
#include "tessaline/video_ask/module_table.hpp"

extern "C" __attribute__((visibility("default"))) const tessaline::video_ask::ModuleTable* sorvane_video_module() {
  static const tessaline::video_ask::ModuleTable table{
      .stamp = tessaline::video_ask::kModuleStamp,
      .run = &tessaline::video::run,
      .picture_colour = &tessaline::video::hand::picture_colour,
      .make = &tessaline::video::make::make,
      .thumb = &tessaline::video::hand::thumb_pixels,
  };
  return &table;
}
