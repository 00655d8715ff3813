#pragma once
// One preset object (JSON) read into a parameter record, and a record's curves written back into
// one. Reading starts from the engine preset the object names and brings files saved before later
// changes of the parameter set over to today's parameters, so that they keep their sound.
// Pure functions; any thread.
#include <cstddef>
#include <expected>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "tessaline-core/params/params.hpp"

namespace tessaline {

// `value` is left unchanged. `default_base` is the engine preset used when the object has no
// string "base". A value that is no object, or whose "params" is no object, is refused; a
// "curves" that is no object is passed over. Members of "params" and "curves" are taken in
// ascending byte order of their names; the first error ends reading and only its message comes
// back.
std::expected<tessaline_core::params::Params, std::string> preset_from_json(const nlohmann::json& value,
                                                                            std::string_view default_base);

// Replaces `preset`'s "curves" with one member per curve (the parameter's name, in name order,
// to its 8 offsets; a non-finite offset is written as null). With no curves the object is left
// as it is, an existing "curves" member included; so is a value that is no object. Curve indices
// outside the catalogue are passed over.
void with_curves(nlohmann::json& preset,
                 std::span<const std::pair<std::size_t, tessaline_core::params::Bars>> curves);

}  // namespace tessaline
