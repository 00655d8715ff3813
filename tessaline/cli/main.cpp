/*
 * Turns the process arguments into one command, runs it and returns the exit status. run_main goes
 * from argv to words, to parsed matches, to a typed Command, and run then dispatches on the
 * variant. Results go to stdout and error messages to stderr, and handlers reduce their outcome to
 * an int. Failures of the parameter and loudness commands give 1, rendering supplies its own
 * status, and the other commands that can fail give 2.
 */
#include "tessaline/cli/main.hpp"

#include <cstdio>
#include <filesystem>
#include <fmt/format.h>
#include <string>
#include <vector>

#include "tessaline-core/util/overload.hpp"
#include "tessaline/cli/command_guard.hpp"
#include "tessaline/cli/grammar.hpp"
#include "tessaline/cli/loudness_command.hpp"
#include "tessaline/compare/run.hpp"
#include "tessaline/cli/play_command.hpp"
#include "tessaline/cli/render_guard.hpp"
#include "tessaline/cli/render_run.hpp"
#include "tessaline/cli/send_command.hpp"
#include "tessaline/cli/video_module.hpp"

namespace tessaline::cli {
namespace {

using tessaline_core::util::Overload;

void put(std::FILE* to, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), to);
  std::fflush(to);
}

// Hands the status back so that a caller can report and return in one expression.
int failed(std::string_view message, int status) {
  put(stderr, fmt::format("error: {}\n", message));
  return status;
}

int listing(const std::expected<std::string, std::string>& text, int status_on_failure) {
  if (!text) return failed(text.error(), status_on_failure);
  put(stdout, *text);
  return 0;
}

int run(Command command) {
  // The visited variant is an lvalue, so handlers get mutable references and can move the
  // arguments out; the command is spent afterwards. A new alternative in Command needs a handler
  // here, or std::visit does not compile.
  return std::visit(
      Overload{
          [](RenderArgs& a) {
            auto r = render_with(std::move(a));
            return r ? 0 : failed(r.error().message, r.error().status);
          },
          [](video_ask::VideoArgs& a) {
            // A signal while the video is made takes its part files with it; --output's old
            // file is replaced only by the finished video.
            RenderGuard guard({});
            // The callback holds guard by reference, and guard lives until this handler returns,
            // after the video call has ended.
            auto r = make_video(std::move(a), [&guard](const std::filesystem::path& p) { guard.guard_file(p); });
            return r ? 0 : failed(r.error(), 2);
          },
          [](PlayArgs& a) {
            auto r = play(std::move(a));
            return r ? 0 : failed(r.error(), 2);
          },
          [](compare::CompareArgs& a) {
            auto r = tessaline::compare::command(std::move(a));
            return r ? 0 : failed(r.error(), 2);
          },
          [](SendArgs& a) {
            auto r = send(std::move(a));
            return r ? 0 : failed(r.error(), 2);
          },
          [](RoomArgs& a) {
            auto r = write_room(std::move(a));
            return r ? 0 : failed(r.error(), 2);
          },
          [](PresetsArgs& a) {
            put(stdout, presets_listing(a));
            return 0;
          },
          [](ParamsArgs& a) { return listing(params_listing(a), 1); },
          [](LoudnessArgs& a) {
            // This command writes to stdout itself, so figures of earlier files may already be
            // printed when a later one fails.
            auto r = measure_loudness(std::move(a), stdout);
            return r ? 0 : failed(r.error(), 1);
          },
          [](SelectionsArgs& a) {
            put(stdout, selections_listing(a));
            return 0;
          },
      },
      command);
}

int run_main(std::span<char* const> argv, std::string_view build) {
  const std::string version = fmt::format("1.0.0 (build {})", build);
  const args::CommandDef def = cli_definition(version);
  // Only the last path component is used, so /usr/bin/foo shows as foo; a missing or null argv[0]
  // falls back to the program name.
  const std::string bin =
      argv.empty() || !argv[0] ? std::string(kProgramName) : std::filesystem::path(argv[0]).filename().string();
  std::vector<std::string> words;
  // Skips the program name and stops at a null entry, since building a string from a null pointer
  // is undefined.
  for (std::size_t i = 1; i < argv.size() && argv[i]; ++i) words.emplace_back(argv[i]);

  auto parsed = parse(def, words, bin);
  if (!parsed) {
    // The error branch also carries text meant for stdout, so the stream and the status both come
    // from the parser's result.
    put(parsed.error().to_stdout() ? stdout : stderr, parsed.error().text);
    return parsed.error().status;
  }
  auto cli = to_cli(*parsed);
  if (!cli) {
    std::vector<std::string> path;
    // Without a subcommand the path stays empty.
    if (!parsed->sub_name.empty()) path.push_back(parsed->sub_name);
    put(stderr, args::usage_error(def, path, bin, cli.error()).text);
    return 2;
  }
  return guarded(parsed->sub_name, stderr, [&] { return run(std::move(cli->command)); });
}

}  // namespace

int main(std::span<char* const> argv, std::string_view build) {
  // This outer guard also covers parsing; the one in run_main covers only the command and goes by
  // the subcommand's name.
  return guarded(kProgramName, stderr, [&] { return run_main(argv, build); });
}

}  // namespace tessaline::cli
