#pragma once
// A small command-line parser: a tree of commands, each with its options and positional
// arguments, giving either the words it matched or the text and exit status with which the
// program must end (help, version, usage error). Words are kept as the bytes the system gave,
// so paths need not be valid UTF-8; an argument marked `text` refuses invalid UTF-8.
#include <cstddef>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessaline::args {

// Whether the next word may be taken as an option's value when it begins with a hyphen.
enum class Hyphen : unsigned char {
  No,        // never: the word is read as the next option and the value is missing
  Negative,  // when the word reads as a number ("--normalize -1")
  Any,       // always ("--to --json" takes "--json" as the value)
};

// Checks a word given to an argument; the error is the reason shown after the argument's name.
using Reader = std::function<std::expected<void, std::string>(std::string_view word)>;

struct Arg {
  std::string id{};          // the field the value goes to
  std::string long_name{};   // without "--"; empty for a positional argument
  char short_name = 0;     // 0: none
  std::string value_name{};  // empty for a switch
  std::string help{};
  std::optional<std::string> default_value{};
  std::vector<std::string> possible{};  // the only words accepted, matched exactly; empty: any
  std::map<std::string, std::string> possible_help{};  // what some of those words mean, for the help
  Reader reader{};                      // empty: any word
  std::vector<std::string> conflicts{};  // ids of arguments that may not be given with this one
  std::vector<std::string> requires_given{};  // ids that must be on the command line with this one
  Hyphen hyphen = Hyphen::No;
  bool required = false;
  bool repeatable = false;  // every use adds one value; a positional takes all the rest
  bool text = false;        // the value must be valid UTF-8

  bool positional() const { return long_name.empty() && short_name == 0; }
  bool is_switch() const { return !positional() && value_name.empty(); }
  // As usage and error messages show it: "--rate <RATE>", "--json", "<INPUT>", "[FILE]", "[FILES]...":
  // brackets for a positional that may be left out.
  std::string shown() const;
};

struct CommandDef {
  std::string name{};
  std::string about{};
  std::string version{};  // top level only: "-V/--version" prints "<name> <version>"
  std::vector<Arg> args{};
  std::vector<CommandDef> subcommands{};
  // Takes any words without reading them (a command this build only names); help still works.
  bool takes_anything = false;

  const CommandDef* find_sub(std::string_view word) const;
};

// What one command's words gave. Every argument with a default has a value.
struct Matches {
  std::map<std::string, std::vector<std::string>, std::less<>> values;
  std::vector<std::string> given;  // ids given on the command line, in first-seen order
  std::string sub_name;            // the chosen subcommand, if any
  std::unique_ptr<Matches> sub;

  bool has(std::string_view id) const;
  bool was_given(std::string_view id) const;
  const std::string* one(std::string_view id) const;  // first value, or none
  // The first value of an argument the parser always gives one (a default, a switch, a required
  // argument); its absence is reported as a missing argument.
  std::expected<std::string, std::string> need(std::string_view id) const;
  std::span<const std::string> all(std::string_view id) const;
};

// The end of the program decided by the parser: text for standard output (status 0) or
// standard error (status 2).
struct ParseExit {
  int status = 0;
  std::string text;
  bool to_stdout() const { return status == 0; }
};

// `bin` is the program's file name as started, shown in usage lines.
std::expected<Matches, ParseExit> parse(const CommandDef& root, std::span<const std::string> words,
                                        std::string_view bin);

// A usage error in the parser's form for the command reached by `path` (names below the root),
// as it reports its own: "error: ...", the usage line, the hint to try --help.
ParseExit usage_error(const CommandDef& root, std::span<const std::string> path, std::string_view bin,
                      std::string_view message);

// The help text of the command reached by `path`.
std::string help_text(const CommandDef& root, std::span<const std::string> path, std::string_view bin);

}  // namespace tessaline::args
