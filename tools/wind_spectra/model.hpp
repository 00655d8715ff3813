#pragma once
// The source-filter model of the wind spectra: what filled the records before they were measured,
// and what still fills the records that no recording covers.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace wind_spectra {

struct SpectrumRange {
  std::uint8_t low, high;
};

// The key range of the record of that name; empty for a name that is not one of the 26.
std::optional<SpectrumRange> model_range(std::string_view name);

// The modelled rows of that record: 3 x (high - low + 1) rows of 32 bytes, key-major; empty for
// an unknown name.
std::vector<std::uint8_t> model_rows(std::string_view name);

}  // namespace wind_spectra
