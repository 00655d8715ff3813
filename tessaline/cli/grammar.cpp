/*
 * Builds the tree of commands that the parser works from, then turns its matches into the one
 * record that a command line stands for. Both halves are joined by plain strings, the command
 * names and the option ids, so a change in cli_definition needs the same change in to_cli or in
 * the command's own reader. A new command needs a definition, a branch in to_cli and an
 * alternative in Command.
 */
#include "tessaline/cli/grammar.hpp"

#include "tessaline/args/readers.hpp"

namespace tessaline::cli {
namespace {

// The commands that offer JSON share this id, which is why to_cli can read each of them with
// switch_value(s, "json").
args::Arg json_switch(std::string help) { return args::Arg{.id = "json", .long_name = "json", .help = std::move(help)}; }

// Keeps a value that cannot be had apart from a switch that is off: the first is an error, the
// second is false.
std::expected<bool, std::string> switch_value(const args::Matches& m, std::string_view id) {
  auto v = m.need(id);
  if (!v) return std::unexpected(v.error());
  return *v == "true";
}

}  // namespace

args::CommandDef cli_definition(std::string_view version) {
  args::CommandDef root{.name = std::string(kProgramName), .about = std::string(kAbout), .version = std::string(version)};

  args::CommandDef render{.name = "render", .about = "Render a MIDI file to FLAC or WAV"};
  add_render_args(render.args);
  // The options go in before this move. Afterwards root holds the definition, and a change to the
  // local variable would no longer reach it.
  root.subcommands.push_back(std::move(render));

  args::CommandDef video{.name = "video",
                   .about = "Make a song video of a MIDI file (.mp4: falling notes, the sound at -14 LUFS)"};
  add_video_args(video.args);
  root.subcommands.push_back(std::move(video));
  args::CommandDef play{.name = "play", .about = "Stream to the sound card: MIDI from a port (e.g. a virtual cable) or a file"};
  add_play_args(play.args);
  root.subcommands.push_back(std::move(play));
  args::CommandDef compare{
      .name = "compare",
      .about = "Compare rendered audio files: switch between versions instantly, at the same spot or from an origin"};
  add_compare_args(compare.args);
  root.subcommands.push_back(std::move(compare));
  args::CommandDef send{.name = "send", .about = "Play a MIDI file to a MIDI output port, for any instrument listening there"};
  add_send_args(send.args);
  root.subcommands.push_back(std::move(send));

  args::CommandDef room{.name = "room",
                  .about = "Write a reverb type's responses to a WAV file, for measuring"};
  add_room_args(room.args);
  root.subcommands.push_back(std::move(room));

  args::CommandDef presets{.name = "presets", .about = "List built-in presets"};
  presets.args.push_back(json_switch(
      "Machine-readable output, including every parameter value (the engine's own presets, `default` the base of "
      "every Sorvane preset)"));
  presets.args.push_back({.id = "list_json",
                          .long_name = "list-json",
                          .help = "The list of built-in presets as JSON, in its order: each one's name as shown, "
                                  "the word for render --preset, its heading (kind) and description",
                          .conflicts = {"json"}});
  // Index 0 is the json switch, because it was pushed first; an option put ahead of it would
  // receive this conflict instead. With this line each of the two switches names the other.
  presets.args[0].conflicts = {"list_json"};
  root.subcommands.push_back(std::move(presets));

  args::CommandDef params{.name = "params",
                    .about = "List tweakable parameters with ranges and defaults (with --json, each also carries its "
                             "label, its panel, its hint line, and its value and curve in the preset `default` with "
                             "the Space choice Studio)"};
  params.args.push_back(json_switch("Machine-readable output"));
  root.subcommands.push_back(std::move(params));

  args::CommandDef loudness{.name = "loudness",
                      .about = "Measure audio files as the streaming services do: integrated loudness (LUFS) and true "
                               "peak"};
  // Unlike the paths of compare, the files are not marked as required, so the code that runs the
  // command should expect an empty list.
  loudness.args.push_back(
      {.id = "files", .value_name = "FILES", .help = "Audio files (.flac, .wav)", .repeatable = true});
  // Loudness targets are usually negative, such as -14, so the value has to be allowed to start
  // with a hyphen. The reader matters to to_cli as well, which converts the word again without
  // testing the result.
  loudness.args.push_back({.id = "to",
                           .long_name = "to",
                           .value_name = "TO",
                           .help = "Also say what bringing each to this loudness (LUFS) would take: the gain, and how "
                                   "far the limiter would have to turn the peaks down to keep them under -1 dB",
                           .reader = args::real_reader(),
                           .hyphen = args::Hyphen::Any});
  loudness.args.push_back(json_switch("Machine-readable output"));
  root.subcommands.push_back(std::move(loudness));

  args::CommandDef selections{
      .name = "selections",
      .about = "List the Piano, Style and Space choices (--piano, --style, --space)"};
  selections.args.push_back(json_switch("Machine-readable output, with every knob each choice sets"));
  root.subcommands.push_back(std::move(selections));
  return root;
}

std::expected<Cli, std::string> to_cli(const args::Matches& m) {
  // Has to come before `*m.sub` is used below, as a command line without a subcommand leaves it
  // null.
  if (!m.sub) return std::unexpected(std::string("a subcommand is required but one was not provided"));
  const std::string& word = m.sub_name;
  const args::Matches& s = *m.sub;
  // Serves the readers of all the commands that have their own: an error is passed on, and a
  // record is moved into Command, which picks its alternative by type. Two commands can therefore
  // not share one record type, since the conversion would be ambiguous.
  const auto wrap = [](auto r) -> std::expected<Cli, std::string> {
    if (!r) return std::unexpected(r.error());
    return Cli{Command{std::move(*r)}};
  };
  if (word == "render") return wrap(read_render_args(s));
  if (word == "video") return wrap(read_video_args(s));
  if (word == "play") return wrap(read_play_args(s));
  if (word == "compare") return wrap(read_compare_args(s));
  if (word == "send") return wrap(read_send_args(s));
  if (word == "room") return wrap(read_room_args(s));
  if (word == "presets") {
    auto json = switch_value(s, "json");
    if (!json) return std::unexpected(json.error());
    auto list = switch_value(s, "list_json");
    if (!list) return std::unexpected(list.error());
    // The values are given by position and both are bool, so swapping them would still compile;
    // their order must follow the fields of PresetsArgs.
    return Cli{PresetsArgs{*json, *list}};
  }
  if (word == "params") {
    auto json = switch_value(s, "json");
    if (!json) return std::unexpected(json.error());
    return Cli{ParamsArgs{*json}};
  }
  if (word == "loudness") {
    LoudnessArgs a;
    for (const auto& f : s.all("files")) a.files.emplace_back(f);
    // Dereferenced without a check, which relies on the reader given to `to` in cli_definition
    // having refused a word that is not a number. Without the option, `a.to` stays empty, which is
    // distinct from a target of 0.
    if (const std::string* t = s.one("to")) a.to = *args::read_real(*t);
    auto json = switch_value(s, "json");
    if (!json) return std::unexpected(json.error());
    a.json = *json;
    return Cli{std::move(a)};
  }
  if (word == "selections") {
    auto json = switch_value(s, "json");
    if (!json) return std::unexpected(json.error());
    return Cli{SelectionsArgs{*json}};
  }
  // Also what a command gets when it is defined in cli_definition but has no branch above.
  return std::unexpected("the subcommand '" + word + "' wasn't recognized");
}

}  // namespace tessaline::cli
