// The built-in texts of the measured tables, embedded from data/piano/ at build time.
#include <cstddef>
#include <string_view>

#include "tessaline-core/model/table_io.hpp"

namespace tessaline_core::model::table_io {
namespace detail {
// The arrays are declared without a bound, so sizeof cannot give their length here; each therefore
// comes with its own size constant. Names and types must match the embedded definitions, or the
// link fails.
extern const unsigned char voicing_c5[];
extern const std::size_t voicing_c5_size;
extern const unsigned char voicing_top[];
extern const std::size_t voicing_top_size;
extern const unsigned char voicing_top_b[];
extern const std::size_t voicing_top_b_size;
extern const unsigned char voicing_every_key[];
extern const std::size_t voicing_every_key_size;
extern const unsigned char touch[];
extern const std::size_t touch_size;
extern const unsigned char regulation_strike[];
extern const std::size_t regulation_strike_size;
extern const unsigned char regulation_built_in[];
extern const std::size_t regulation_built_in_size;
extern const unsigned char regulation_top_level[];
extern const std::size_t regulation_top_level_size;
extern const unsigned char tone_match_c5[];
extern const std::size_t tone_match_c5_size;
extern const unsigned char tone_match_even[];
extern const std::size_t tone_match_even_size;
extern const unsigned char ring_grands[];
extern const std::size_t ring_grands_size;
extern const unsigned char ring_grands_b[];
extern const std::size_t ring_grands_b_size;
extern const unsigned char ring_tone[];
extern const std::size_t ring_tone_size;
extern const unsigned char ping_c5[];
extern const std::size_t ping_c5_size;
extern const unsigned char residual_c5[];
extern const std::size_t residual_c5_size;
}  // namespace detail

// Finds the text by a linear search over the table's file names. The result views the embedded
// bytes without copying them, so it stays valid for the whole run. Read it by its size, since
// nothing here promises a terminating zero.
std::string_view builtin_text(std::string_view file) {
  using namespace detail;
  struct Entry {
    std::string_view file;
    const unsigned char* bytes;
    std::size_t size;
  };
  // Filled once, on the first call, which the language makes safe between threads. A new table
  // needs a row here and a declared pair above. Nothing checks that a row's size belongs to its
  // array, and too large a size would let readers run past the end.
  static const Entry entries[] = {
      {"voicing_c5.json", voicing_c5, voicing_c5_size},
      {"voicing_top.json", voicing_top, voicing_top_size},
      {"voicing_top_b.json", voicing_top_b, voicing_top_b_size},
      {"voicing_every_key.json", voicing_every_key, voicing_every_key_size},
      {"touch.json", touch, touch_size},
      {"regulation_strike.json", regulation_strike, regulation_strike_size},
      {"regulation_built_in.json", regulation_built_in, regulation_built_in_size},
      {"regulation_top_level.json", regulation_top_level, regulation_top_level_size},
      {"tone_match_c5.json", tone_match_c5, tone_match_c5_size},
      {"tone_match_even.json", tone_match_even, tone_match_even_size},
      {"ring_grands.json", ring_grands, ring_grands_size},
      {"ring_grands_b.json", ring_grands_b, ring_grands_b_size},
      {"ring_tone.json", ring_tone, ring_tone_size},
      {"ping_c5.json", ping_c5, ping_c5_size},
      {"residual_c5.json", residual_c5, residual_c5_size},
  };
  // The whole name must match, case and extension included: "touch" does not find "touch.json".
  for (const Entry& e : entries)
    if (e.file == file) return {reinterpret_cast<const char*>(e.bytes), e.size};
  // An unknown name gives an empty view whose data() is null, whereas a listed table has a
  // non-null pointer even at size 0.
  return {};
}

}  // namespace tessaline_core::model::table_io
