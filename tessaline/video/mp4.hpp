#pragma once
// MP4 (ISO base media) files as the encoder leaves them, rewritten with the index ("moov") in
// front of the media data ("mdat") so that a player can start before the whole file is there.
// Any thread; allocates only the index box.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

namespace tessaline::video::mp4 {

namespace shift {
// Adds `shift` to every entry of every "stco" and "co64" box below `box` (the whole box, header
// included) through moov, trak, mdia, minf and stbl, in place; sets `edit_list` when it meets an
// "edts" or "elst" box (never clears it). Errors: "a damaged index", "the video is too large for
// its index". Allocates nothing; reads and writes only inside `box`.
std::expected<void, std::string> inner(std::span<std::uint8_t> box, std::uint64_t shift, bool& edit_list);
}  // namespace shift

// Copies `source` to `destination` box by box with the index first and its chunk offsets moved
// by the index's size; a file whose index is already first is copied unchanged. The source is
// never changed; the destination replaces any file of that name (never written through a link).
// Errors are "a damaged box", "no index in the video", "no pictures in the video", "the video
// has an edit list", those of shift::inner, or the system's text.
std::expected<void, std::string> index_first(const std::filesystem::path& source,
                                             const std::filesystem::path& destination);

}  // namespace tessaline::video::mp4
