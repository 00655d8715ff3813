// The video module's one exported symbol (exports.map hides everything else, so the module's
// own copies of the libraries it takes in never meet the program's).
#include "tessaline/video/hand.hpp"
#include "tessaline/video/make.hpp"
#include "tessaline/video/module.hpp"
#include "tessaline/video/run.hpp"

extern "C" __attribute__((visibility("default"))) const tessaline::video::module::Table* sorvane_video_module() {
  static const tessaline::video::module::Table table{
      .stamp = tessaline::video::module::kStamp,
      .run = &tessaline::video::run,
      .picture_colour = &tessaline::video::hand::picture_colour,
      .make = &tessaline::video::make::make,
      .thumb = &tessaline::video::hand::thumb_pixels,
  };
  return &table;
}
