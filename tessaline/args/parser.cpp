/*
 * Turns a command line into matched values, or into the text and exit status that end the program.
 * A CommandParser handles one level of the command tree: with subcommands it picks one and hands
 * the remaining words to a new parser one level deeper; a leaf command reads its words from left
 * to right, passes each value through the same checks, and settles conflicts, requirements and
 * defaults once the words run out. Help and version leave as the unexpected side of the result,
 * just like usage errors, so outer levels simply pass them up. Usage lines and help text are built
 * from the same definitions.
 */
#include "tessaline/args/parser.hpp"

#include <algorithm>
#include <fmt/format.h>

#include "tessaline-core/util/number_text.hpp"
#include "tessaline/text/utf8_text.hpp"

namespace tessaline::args {
namespace {

std::string join(std::span<const std::string> items, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += sep;
    out += items[i];
  }
  return out;
}

// Arguments without a long name are skipped explicitly: "--=x" yields an empty name, which would
// otherwise match the first positional.
const Arg* find_long(const CommandDef& c, std::string_view name) {
  for (const auto& a : c.args)
    if (!a.long_name.empty() && a.long_name == name) return &a;
  return nullptr;
}

const Arg* find_short(const CommandDef& c, char ch) {
  for (const auto& a : c.args)
    if (a.short_name == ch) return &a;
  return nullptr;
}

const Arg* find_id(const CommandDef& c, std::string_view id) {
  for (const auto& a : c.args)
    if (a.id == id) return &a;
  return nullptr;
}

// The command at `path` and the names leading to it (for usage lines).
const CommandDef* walk(const CommandDef& root, std::span<const std::string> path) {
  // A null result means some name in the path is unknown. The constructor, usage_line and
  // help_text dereference the result unchecked, so a path must be verified with find_sub before it
  // gets that far.
  const CommandDef* c = &root;
  for (const auto& p : path) {
    c = c->find_sub(p);
    if (!c) return nullptr;
  }
  return c;
}

// Decides whether "[OPTIONS]" appears in a usage line. The built-in -h and -V are not in args and
// so do not count.
bool has_optional_options(const CommandDef& c) {
  return std::ranges::any_of(c.args, [](const Arg& a) { return !a.positional() && !a.required; });
}

// Required options are spelled out and optional ones fold into "[OPTIONS]", with positionals last
// whatever their place in args: "app sub [OPTIONS] --rate <RATE> <INPUT>". A command with
// subcommands stops at "<COMMAND>".
std::string usage_line(const CommandDef& root, std::span<const std::string> path, std::string_view bin) {
  const CommandDef* c = walk(root, path);
  std::string out{bin};
  for (const auto& p : path) out += " " + p;
  if (!c->subcommands.empty()) return out + " <COMMAND>";
  if (c->takes_anything) return out + " [ARGS]...";
  if (has_optional_options(*c)) out += " [OPTIONS]";
  for (const auto& a : c->args)
    if (!a.positional() && a.required) out += " " + a.shown();
  for (const auto& a : c->args)
    if (a.positional()) out += " " + a.shown();
  return out;
}

// Each part starts with a blank so that it can follow the help text directly. Accepted words are
// listed here only if none has an explanation; otherwise possible_lines lists them all.
std::string help_suffix(const Arg& a) {
  std::string out;
  if (a.default_value) out += fmt::format(" [default: {}]", *a.default_value);
  if (!a.possible.empty() && a.possible_help.empty())
    out += fmt::format(" [possible values: {}]", join(a.possible, ", "));
  return out;
}

// Two columns: the left padded to the widest left part, two blanks between. A help that holds
// several lines continues under its first.
void table(std::string& out, const std::vector<std::pair<std::string, std::string>>& rows) {
  std::size_t width = 0;
  for (const auto& r : rows) width = std::max(width, r.first.size());
  for (const auto& r : rows) {
    std::string line = "  " + r.first;
    if (!r.second.empty()) {
      // Continuation lines must start where the help column does: two leading blanks, the widest
      // left part, two blanks between. With left parts of 4 and 10 bytes the width is 10, the
      // shorter row gets 8 blanks of padding, and further lines are indented by 14.
      const std::string indent(width + 4, ' ');
      line += std::string(width - r.first.size() + 2, ' ');
      for (char c : r.second) line += c == '\n' ? "\n" + indent : std::string(1, c);
    }
    out += line + "\n";
  }
}

// The words that carry a meaning of their own, one line each under the argument's help.
std::string possible_lines(const Arg& a) {
  // The result opens with a line break, so table() sets the list under the argument's own help. A
  // word without an explanation is still listed, by itself.
  if (a.possible_help.empty()) return {};
  std::string out = "\nPossible values:";
  for (const auto& p : a.possible) {
    const auto it = a.possible_help.find(p);
    out += "\n- " + p + (it == a.possible_help.end() ? std::string() : ": " + it->second);
  }
  return out;
}

// Uses the same number reader as read_real, so a negative word let through as a value is one that
// read_real accepts too.
bool reads_as_number(std::string_view w) { return tessaline_core::util::parse_number(w).has_value(); }

class CommandParser {
 public:
  // The path must already be valid, because walk's result is dereferenced here. The parser keeps
  // references to root and a view of bin, so both must outlive it.
  CommandParser(const CommandDef& root, std::vector<std::string> path, std::string_view bin)
      : root_(root), path_(std::move(path)), bin_(bin), cmd_(*walk(root, path_)) {}

  std::expected<Matches, ParseExit> run(std::span<const std::string> words) {
    if (!cmd_.subcommands.empty()) return run_parent(words);
    if (cmd_.takes_anything) {
      // Help is looked for among all the words, since none of them is read otherwise. The Matches
      // returned below is empty: finish() is not run, so no defaults are filled in.
      if (std::ranges::any_of(words, [](const std::string& w) { return w == "-h" || w == "--help"; }))
        return std::unexpected(ParseExit{0, help_text(root_, path_, bin_)});
      return Matches{};
    }
    Matches m;
    // Index among the command's positionals of the one that takes the next plain word. It stays
    // put on a repeatable one, which therefore takes all the plain words that follow.
    std::size_t next_positional = 0;
    bool only_positional = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
      const std::string& w = words[i];
      // Only the first "--" is a separator. After it every word is positional, including another
      // "--" or a word such as "-1", which would otherwise be read as short options.
      if (!only_positional && w == "--") {
        only_positional = true;
        continue;
      }
      if (!only_positional && w.starts_with("--")) {
        const std::string_view body = std::string_view(w).substr(2);
        const auto eq = body.find('=');
        // Without "=", eq is npos and substr gives the whole body. "--rate=5" splits into "rate"
        // and "5", while "--rate=" attaches an empty value, which is not the same as attaching
        // none.
        const std::string_view name = body.substr(0, eq);
        // Built-in names are tested before the command's own arguments and take precedence over
        // them. Words are read in order, so an error in an earlier word is reported instead of the
        // help.
        if (name == "help") return std::unexpected(ParseExit{0, help_text(root_, path_, bin_)});
        if (name == "version" && !cmd_.version.empty()) return version_exit();
        const Arg* a = find_long(cmd_, name);
        if (!a) return fail(fmt::format("unexpected argument '{}' found", w));
        std::optional<std::string> attached;
        if (eq != std::string_view::npos) attached = std::string(body.substr(eq + 1));
        if (auto r = take(m, *a, attached, words, i); !r) return std::unexpected(r.error());
        continue;
      }
      // A lone "-" fails the length test and is treated as a positional word.
      if (!only_positional && w.size() > 1 && w[0] == '-') {
        for (std::size_t j = 1; j < w.size(); ++j) {
          const char ch = w[j];
          if (ch == 'h') return std::unexpected(ParseExit{0, help_text(root_, path_, bin_)});
          if (ch == 'V' && !cmd_.version.empty()) return version_exit();
          const Arg* a = find_short(cmd_, ch);
          if (!a) return fail(fmt::format("unexpected argument '-{}' found", ch));
          // Switches can share one word, so "-ab" records both. The first option that takes a
          // value ends the cluster and claims the rest of the word.
          if (a->is_switch()) {
            if (auto r = record(m, *a, ""); !r) return std::unexpected(r.error());
            continue;
          }
          std::optional<std::string> attached;
          std::string rest = w.substr(j + 1);
          if (rest.starts_with("=")) rest.erase(0, 1);
          // One "=" after the letter is dropped: "-ofile" and "-o=file" both attach "file", and
          // "-o=" attaches an empty value. With the letter last in the word, attached stays unset
          // and take() looks at the next word.
          if (j + 1 < w.size()) attached = rest;
          if (auto r = take(m, *a, attached, words, i); !r) return std::unexpected(r.error());
          break;
        }
        continue;
      }
      // A positional word.
      std::size_t seen = 0;
      const Arg* slot = nullptr;
      // Finds the positional whose rank equals next_positional. When the ranks are used up, slot
      // stays null and the word is refused.
      for (const auto& a : cmd_.args) {
        if (!a.positional()) continue;
        if (seen == next_positional) {
          slot = &a;
          break;
        }
        ++seen;
      }
      if (!slot) return fail(fmt::format("unexpected argument '{}' found", w));
      if (!slot->repeatable) ++next_positional;
      if (auto r = record(m, *slot, w); !r) return std::unexpected(r.error());
    }
    return finish(std::move(m));
  }

 private:
  // A command with a version (the top level) prints it for -V and --version, with or without
  // subcommands.
  std::unexpected<ParseExit> version_exit() const {
    return std::unexpected(ParseExit{0, fmt::format("{} {}\n", cmd_.name, cmd_.version)});
  }
  std::expected<Matches, ParseExit> run_parent(std::span<const std::string> words) {
    // Without a subcommand the help text itself is the error: status 2 sends it to standard error,
    // whereas a requested help has status 0.
    if (words.empty()) return std::unexpected(ParseExit{2, help_text(root_, path_, bin_)});
    const std::string& w = words[0];
    if (w == "-h" || w == "--help") return std::unexpected(ParseExit{0, help_text(root_, path_, bin_)});
    if (!cmd_.version.empty() && (w == "-V" || w == "--version")) return version_exit();
    // Tested before the defined subcommands, so "help" is always the built-in one.
    if (w == "help") return help_command(words.subspan(1));
    if (w.starts_with("-")) return fail(fmt::format("unexpected argument '{}' found", w));
    if (!cmd_.find_sub(w)) return fail(fmt::format("unrecognized subcommand '{}'", w));
    // The name has just passed find_sub, which makes the longer path valid for the new parser.
    // That parser gets the words after the name, and its result is nested in this level's Matches,
    // so each level of the command line adds one.
    auto sub_path = path_;
    sub_path.push_back(w);
    CommandParser sub(root_, std::move(sub_path), bin_);
    auto r = sub.run(words.subspan(1));
    if (!r) return r;
    Matches m;
    m.sub_name = w;
    m.sub = std::make_unique<Matches>(std::move(*r));
    return m;
  }

  // Follows the names down from the current command, checking each before it joins the path. Even
  // success comes back as the unexpected side, with status 0, because printing help ends the
  // program.
  std::expected<Matches, ParseExit> help_command(std::span<const std::string> names) {
    std::vector<std::string> p = path_;
    for (const auto& n : names) {
      const CommandDef* here = walk(root_, p);
      if (!here->find_sub(n)) return fail(fmt::format("unrecognized subcommand '{}'", n));
      p.push_back(n);
    }
    return std::unexpected(ParseExit{0, help_text(root_, p, bin_)});
  }

  std::unexpected<ParseExit> fail(std::string_view message) const {
    return std::unexpected(usage_error(root_, path_, bin_, message));
  }

  // The value of an option: the attached text, else the next word when it may be one.
  std::expected<void, ParseExit> take(Matches& m, const Arg& a, const std::optional<std::string>& attached,
                                      std::span<const std::string> words, std::size_t& i) {
    // The index i belongs to run()'s loop. Moving it forward here marks the next word as used, so
    // the loop does not read it again.
    if (a.is_switch()) {
      if (attached)
        return fail(fmt::format("unexpected value '{}' for '{}' found; no more were expected", *attached,
                                a.shown()));
      return record(m, a, "");
    }
    // Attached text skips the hyphen rule below: "--rate=-1" reaches record() even for an argument
    // with Hyphen::No.
    if (attached) return record(m, a, *attached);
    if (i + 1 < words.size()) {
      const std::string& next = words[i + 1];
      // A lone "-" does not count as hyphenated and can be a value. Hyphen::Any accepts even "--",
      // which then loses its meaning as a separator.
      const bool hyphen = next.size() > 1 && next[0] == '-';
      const bool ok = !hyphen || a.hyphen == Hyphen::Any || (a.hyphen == Hyphen::Negative && reads_as_number(next));
      if (ok) {
        ++i;
        return record(m, a, next);
      }
    }
    return fail(fmt::format("a value is required for '{}' but none was supplied", a.shown()));
  }

  // The one way in for values from the command line. Nothing is stored until every check has
  // passed, and given keeps each id once while values gets an entry for each use. A repeatable
  // switch therefore stores one "true" per use, which lets a caller count them.
  std::expected<void, ParseExit> record(Matches& m, const Arg& a, const std::string& value) {
    const bool again = m.was_given(a.id);
    if (again && !(a.repeatable || a.positional()))
      return fail(fmt::format("the argument '{}' cannot be used multiple times", a.shown()));
    if (!a.is_switch()) {
      // Comes before the other checks because their messages quote the value.
      if (a.text && !text::valid_utf8(value)) return fail("invalid UTF-8 was detected");
      if (!a.possible.empty() && std::ranges::find(a.possible, value) == a.possible.end())
        return fail(fmt::format("invalid value '{}' for '{}': possible values are {}", value, a.shown(),
                                join(a.possible, ", ")));
      if (a.reader) {
        if (auto r = a.reader(value); !r)
          return fail(fmt::format("invalid value '{}' for '{}': {}", value, a.shown(), r.error()));
      }
    }
    if (!again) m.given.push_back(a.id);
    m.values[a.id].push_back(a.is_switch() ? std::string("true") : value);
    return {};
  }

  // Runs in a fixed order: conflicts, then missing arguments, then defaults. The first two look
  // only at given, so a default never causes a conflict or satisfies a requirement.
  std::expected<Matches, ParseExit> finish(Matches m) {
    for (const auto& id : m.given) {
      const Arg* a = find_id(cmd_, id);
      for (const auto& other : a->conflicts)
        if (m.was_given(other))
          return fail(fmt::format("the argument '{}' cannot be used with '{}'", a->shown(),
                                  find_id(cmd_, other)->shown()));
    }
    std::vector<std::string> missing;
    // Required arguments come first, in definition order, then those that given arguments call
    // for. The comparison of shown texts keeps an argument from being listed twice. Every id in
    // requires_given must belong to this same command, since the lookup is dereferenced.
    for (const auto& a : cmd_.args)
      if (a.required && !m.was_given(a.id)) missing.push_back(a.shown());
    for (const auto& id : m.given)
      for (const auto& need : find_id(cmd_, id)->requires_given)
        if (!m.was_given(need)) {
          const std::string shown = find_id(cmd_, need)->shown();
          if (std::ranges::find(missing, shown) == missing.end()) missing.push_back(shown);
        }
    if (!missing.empty()) {
      std::string msg = "the following required arguments were not provided:";
      for (const auto& s : missing) msg += "\n  " + s;
      return fail(msg);
    }
    for (const auto& a : cmd_.args) {
      if (m.was_given(a.id)) continue;
      // A switch that was not used reads "false", so it has a value in either case. Defaults go in
      // directly, without record(): no reader or list of accepted words checks them, and
      // was_given() stays false for them.
      if (a.is_switch()) m.values[a.id].push_back("false");
      else if (a.default_value) m.values[a.id].push_back(*a.default_value);
    }
    return m;
  }

  // Members are initialised in declaration order, and cmd_ is found from root_ and path_, so it
  // must stay below both.
  const CommandDef& root_;
  std::vector<std::string> path_;
  std::string_view bin_;
  const CommandDef& cmd_;
};

}  // namespace

std::string Arg::shown() const {
  if (positional() && repeatable)
    return required ? fmt::format("<{}>...", value_name) : fmt::format("[{}]...", value_name);
  if (positional()) return required ? fmt::format("<{}>", value_name) : fmt::format("[{}]", value_name);
  // The long name wins when both exist. An option with only a short one is shown as "-r <RATE>".
  std::string out = long_name.empty() ? fmt::format("-{}", short_name) : "--" + long_name;
  if (!value_name.empty()) out += fmt::format(" <{}>", value_name);
  return out;
}

const CommandDef* CommandDef::find_sub(std::string_view word) const {
  for (const auto& s : subcommands)
    if (s.name == word) return &s;
  return nullptr;
}

// True for defaults and unused switches as well; was_given() tells whether the user typed the
// argument.
bool Matches::has(std::string_view id) const { return values.find(id) != values.end(); }

bool Matches::was_given(std::string_view id) const { return std::ranges::find(given, id) != given.end(); }

// The pointer leads into this Matches and is valid only while the values stay in place. For a
// repeated option it is the first use that counts.
const std::string* Matches::one(std::string_view id) const {
  const auto it = values.find(id);
  if (it == values.end() || it->second.empty()) return nullptr;
  return &it->second.front();
}

std::expected<std::string, std::string> Matches::need(std::string_view id) const {
  if (const std::string* v = one(id)) return *v;
  return std::unexpected("the following required argument was not provided: " + std::string(id));
}

// A view into the stored values, empty for an unknown id or an argument that has neither a value
// nor a default.
std::span<const std::string> Matches::all(std::string_view id) const {
  const auto it = values.find(id);
  if (it == values.end()) return {};
  return it->second;
}

// Words must begin after the program name, since the empty path puts the first one at the root
// command. Values are copied into the result, which does not depend on words afterwards.
std::expected<Matches, ParseExit> parse(const CommandDef& root, std::span<const std::string> words,
                                        std::string_view bin) {
  CommandParser p(root, {}, bin);
  return p.run(words);
}

ParseExit usage_error(const CommandDef& root, std::span<const std::string> path, std::string_view bin,
                      std::string_view message) {
  return ParseExit{2, fmt::format("error: {}\n\nUsage: {}\n\nFor more information, try '--help'.\n", message,
                                  usage_line(root, path, bin))};
}

std::string help_text(const CommandDef& root, std::span<const std::string> path, std::string_view bin) {
  const CommandDef* c = walk(root, path);
  std::string out;
  if (!c->about.empty()) out += c->about + "\n\n";
  out += "Usage: " + usage_line(root, path, bin) + "\n";
  if (!c->subcommands.empty()) {
    std::vector<std::pair<std::string, std::string>> rows;
    for (const auto& s : c->subcommands) rows.emplace_back(s.name, s.about);
    rows.emplace_back("help", "Print this message or the help of the given subcommand(s)");
    out += "\nCommands:\n";
    table(out, rows);
  }
  std::vector<std::pair<std::string, std::string>> positionals, options;
  for (const auto& a : c->args) {
    std::string help = a.help + help_suffix(a);
    if (a.help.empty() && !help.empty()) help.erase(0, 1);  // no text of its own: no leading blank
    help += possible_lines(a);
    if (a.positional()) {
      positionals.emplace_back(a.shown(), help);
    } else {
      // Four blanks stand in for "-r, ", so long names line up whether or not there is a short
      // one.
      const std::string lead = a.short_name ? fmt::format("-{}, ", a.short_name) : std::string("    ");
      options.emplace_back(lead + a.shown(), help);
    }
  }
  // The built-in entries come after the command's own. They also mean the options table is never
  // empty, so it needs no test like the one for positionals.
  options.emplace_back("-h, --help", "Print help");
  if (!c->version.empty()) options.emplace_back("-V, --version", "Print version");
  if (!positionals.empty()) {
    out += "\nArguments:\n";
    table(out, positionals);
  }
  out += "\nOptions:\n";
  table(out, options);
  return out;
}

}  // namespace tessaline::args
