#pragma once
// Readers of option values: whole numbers within a range and real numbers, read from the whole
// word as typed (no blanks trimmed). Their error texts are the reasons the parser shows.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "tessaline/args/parser.hpp"

namespace tessaline::args {

// Decimal digits with one optional leading sign; "{word} is not in {lo}..={hi}" outside the range.
std::expected<std::uint64_t, std::string> read_whole(std::string_view word, std::uint64_t lo, std::uint64_t hi);
// A signed 64-bit decimal whole number, one optional leading "+" or "-"; the text of read_whole's
// errors, and "number too large to fit in target type" (or too small) outside 64 bits.
std::expected<std::int64_t, std::string> read_signed(std::string_view word);

// The usual decimal and exponent forms, "inf", "infinity" and "nan" in any case.
std::expected<double, std::string> read_real(std::string_view word);

Reader whole_reader(std::uint64_t lo, std::uint64_t hi);
Reader real_reader();
Reader signed_reader();

}  // namespace tessaline::args
