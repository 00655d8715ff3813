// The wind instruments' built-in harmonic spectra (data/winds/spectra.bin), in two steps:
//   wind_spectra measure SOUNDFONT MEASUREMENTS   render the recordings with FluidSynth and write
//                                                 their harmonic levels (data/winds/measured.tsv)
//   wind_spectra build MEASUREMENTS SPECTRA       the stored spectra from those levels; prints the
//                                                 rows that were filled rather than measured
// `make data` runs both. The build step is deterministic: the tests rerun it on the checked-in
// measurements and compare its output with the checked-in spectra byte for byte.
#include <fmt/format.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "assemble.hpp"
#include "measure.hpp"

namespace {

namespace fs = std::filesystem;

// Written beside the target, then renamed over it, so a failed run leaves the old file.
bool write_file(const fs::path& path, std::string_view bytes) {
  const fs::path tmp = path.string() + ".tmp";
  {
    std::ofstream f(tmp, std::ios::binary);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!f) {
      std::fprintf(stderr, "%s: cannot be written\n", tmp.c_str());
      return false;
    }
  }
  std::error_code ec;
  fs::rename(tmp, path, ec);
  if (ec) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), ec.message().c_str());
    fs::remove(tmp, ec);
    return false;
  }
  return true;
}

int measure(const fs::path& soundfont, const fs::path& out) {
  std::error_code ec;
  const fs::path work = fs::temp_directory_path() / fmt::format("wind_spectra_{}", ::getpid());
  fs::create_directories(work, ec);
  const auto rows = wind_spectra::measure_recordings(soundfont, work);
  fs::remove_all(work, ec);
  if (!rows) {
    std::fprintf(stderr, "%s\n", rows.error().c_str());
    return 1;
  }
  const std::string comments = fmt::format(
      "Harmonic levels of recorded wind instruments, made by `make data` (tools/wind_spectra); do not edit.\n"
      "Recordings: {} (Debian package musescore-general-soundfont), played by FluidSynth\n"
      "at {} Hz with reverb and chorus off; each note held {} s, measured {} s to {} s after its start.",
      soundfont.filename().string(), wind_spectra::kRate, wind_spectra::kHold, wind_spectra::kSteadyFrom,
      wind_spectra::kSteadyTo);
  return write_file(out, wind_spectra::measurements_text(comments, *rows)) ? 0 : 1;
}

int build(const fs::path& in, const fs::path& out) {
  const auto rows = wind_spectra::read_measurements(in);
  if (!rows) {
    std::fprintf(stderr, "%s\n", rows.error().c_str());
    return 1;
  }
  const auto made = wind_spectra::assemble_spectra(*rows);
  if (!made) {
    std::fprintf(stderr, "%s: %s\n", in.c_str(), made.error().c_str());
    return 1;
  }
  for (const std::string& line : made->filled) std::printf("%s\n", line.c_str());
  return write_file(out, std::string_view(reinterpret_cast<const char*>(made->bytes.data()), made->bytes.size())) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  if (argc == 4 && mode == "measure") return measure(argv[2], argv[3]);
  if (argc == 4 && mode == "build") return build(argv[2], argv[3]);
  std::fprintf(stderr,
               "usage: wind_spectra measure SOUNDFONT MEASUREMENTS\n"
               "       wind_spectra build MEASUREMENTS SPECTRA\n");
  return 2;
}
