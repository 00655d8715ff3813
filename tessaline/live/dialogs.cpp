// The boxes open_dialog builds from the current state: the lists, the Save preset box and Help.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "tessaline-core/dsp/reverb_spec.hpp"
#include "tessaline-core/selections/selector.hpp"
#include "tessaline/live/app.hpp"
#include "tessaline/live/action_table.hpp"
#include "tessaline/live/help_rows.hpp"
#include "tessaline/knobs/label.hpp"
#include "tessaline/live/midi_choices.hpp"
#include "tessaline/live/panels.hpp"
#include "tessaline/text/path_text.hpp"

namespace tessaline::live {
namespace {

namespace fs = std::filesystem;
using tessaline_core::loudness::FileLevel;

// Characters, not bytes: the bytes that begin one.
std::size_t chars_in(std::string_view s) {
  // UTF-8 continuation bytes have the form 10xxxxxx, so masking with 0xC0 gives 0x80 for them and
  // for no other byte. Every byte that passes starts a character: "é" is two bytes and counts as
  // one, "…" is three bytes and counts as one.
  return static_cast<std::size_t>(std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// Pads by characters, so that rows with arrows or dashes line up with plain ones. Text already at
// or over the width comes back whole, never cut: "P or S" at width 15 gets 9 spaces, a description
// of 60 characters at width 46 gets none.
std::string padded(std::string_view s, std::size_t width) {
  std::string out(s);
  for (std::size_t n = chars_in(s); n < width; ++n) out += ' ';
  return out;
}

// Headings sit in the same vector as the choices and are told apart only by the prefix of their
// value, so code that picks a row by itself has to ask here first.
bool heading(const ListItem& item) { return item.value.starts_with(kHeadingPrefix); }

// The index of the first row that is not a heading. An empty list, or one of headings only, gives
// 0, so the caller must not take the result as proof that a choice exists.
std::size_t first_choice(const std::vector<ListItem>& items) {
  const auto it = std::find_if_not(items.begin(), items.end(), heading);
  return it == items.end() ? 0 : static_cast<std::size_t>(it - items.begin());
}

// Views into string literals, so a row owns nothing and stays valid for the whole run.
struct HelpRow {
  std::string_view key, description, where;
};

// Read by both help_items and help_rows, in this order. The key is also what help_row_shown is
// asked with and what help_rows compares with "~", so rewording a key can change which rows appear
// or what they say. An empty key marks something done without a key. The array's size is written
// out: a row added without raising it does not compile, and a row removed without lowering it
// leaves a blank one at the end.
constexpr std::array<HelpRow, 38> kHelp{{
    {"P or S", "Load a preset, or save the sound as a preset.", "Preset at the top, or Save preset…"},
    {"Shift+P", "Delete the preset loaded, if it is one of your own.", "Delete preset"},
    {"F2", "Step through the settings: Hidden, Mix & touch and All.", "Wind settings at the right of Make video"},
    {"Alt+Page Up, Alt+Page Down", "Load the previous or the next preset in the Preset list.", "‹ and › beside Preset"},
    {"Tab (in Compare)",
     "Compare with another preset: the sliders that differ, each set from yours to its value. Tab switches between "
     "hearing one and the other.",
     "Compare…"},
    {"M", "Choose the MIDI input.", "MIDI in at the top"},
    {"Shift+O", "Choose the sound output: shared, or the sound card for Sorvane alone.", "Output at the top"},
    {"I, Y or A",
     "Open the Piano, Style or Space list. Each sets its panels; on a wind preset only the Space list does, the "
     "winds' own sliders being theirs.",
     "Click a band's heading"},
    {"V, D or U", "Vary, randomize, or undo the last change.", "Vary, Randomize, Undo"},
    {"B", "Mute or unmute. The instrument keeps playing.", "Mute (red, MUTED, while muted)"},
    {"1 to 4, Shift",
     "Edit slot A to D. With one slot sounding, the sound goes with it. With Shift, copy this slot there.",
     "A slot's box"},
    {"L", "Turn this slot on or off. What is on is what you hear; two or more on are layers.", "On or Off in its box"},
    {"K", "Set this slot as a layer: its level, octave, delay and MIDI channels.", "Settings… on its box"},
    {"",
     "Play a slot alone (solo), or not at all for now (mute), on any slot at any time. The files written follow.",
     "S and M on its box"},
    {"O, Space, F5, F6", "Open a MIDI file, play it, and stop it.", "Open MIDI… and Play"},
    {"W",
     "Render the file to audio with the sound as it is now, into the recordings folder. Press it again to cancel.",
     "Render to audio"},
    {"Shift+W",
     "Make a video of the file: its notes falling onto a keyboard, with the sound as it is now, into the videos "
     "folder. While it is made, it opens its box again.",
     "Make video…"},
    {"Z",
     "Record what is played. It starts with the first note and ends when the sound has died, as audio and as a MIDI "
     "file.",
     "Record"},
    {"N",
     "Set the files Render and Record write: their level (-14 LUFS at first) and how they end (faded out, or "
     "ringing out).",
     "Files: …"},
    {"C, Enter", "Clear the file's start point, or play from it.", "Click the timeline to set it"},
    {", and .", "Go back or forward 5 seconds in the file.", ""},
    {"5",
     "MIDI out on or off: the open file's notes, Brindlewick's playing and your keyboard go to the chosen port, for "
     "another instrument to play. Sorvane is silent meanwhile.",
     "The MIDI out box"},
    {"Shift+5", "Choose the MIDI out port.", "The port in the MIDI out box"},
    {"↑ ↓", "Choose a slider.", "Click its name"},
    {"← →", "Move the slider. With Shift, one fine step.", "Drag the bar, or turn the wheel (with Shift or Alt: fine)"},
    {"F", "Turn fine mode on or off.", "Fine at the top"},
    {"R, Shift+R, Ctrl+R", "Reset the slider, the sound, or everything.", "Reset slider, Reset sound, Reset all"},
    {"[ and ]", "Shorten or lengthen the delay by 5 ms.", "The Delay buttons"},
    {"- and =", "Turn the volume down or up. The limiter keeps the peaks from clipping.", "− and + beside the volume"},
    {"",
     "Shape the sound with the equalizer: eight bands, each up or down by up to 12 dB, before the room.",
     "Click or drag in the EQ panel; the wheel moves half a dB; Flat"},
    {"",
     "Set your MIDI keyboard's velocity curve: how hard it must be played for each loudness. Each keyboard keeps its "
     "own; the screen's keys and files are not changed by it.",
     "The Velocity Curve panel: Shape, Amount, Softest, Loudest; drag the curve's points"},
    {"~", "Draw a slider's curve along the keyboard: eight bars, from the lowest keys to the highest.",
     "Click the mark at the end of its row"},
    {"X", "Let every note go.", "All notes off"},
    {"", "Play a note.", "Click or slide on the keyboard"},
    {"?, H or F1", "Open this help.", "Help"},
    {"Enter, Esc", "OK or cancel in a box.", "OK, Cancel"},
    {"A (in Help)", "Open About: the version, the maker, details for a fault report, and the credits.", "About in Help"},
    {"Ctrl+Q", "Quit. Changes that aren't saved are asked about first.", "Quit, or the window's close button"},
}};

// The order matters: VelocityCurves in open_dialog uses the touch's shape, cast to a number, as
// the index of the selected row. A row moved here without the same move in that enumeration would
// open the list on the wrong curve.
constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kCurveTexts{{
    {"Linear", "what your keyboard sends goes on as it is"},
    {"Light", "loud sooner: for a stiff keyboard, or one that is hard to play loud"},
    {"Heavy", "needs harder playing: for a light keyboard, or one that is loud too soon"},
    {"Fixed", "every note at one velocity, the loudest set"},
    {"Custom", "drawn by hand: drag the points on the curve"},
}};

// Builds the list in four parts: the browse row, the test files, the companion's listening set and
// the newest files of its archive. Each file's value is its path as text and its label a source
// mark padded to one width, then the file's stem.
ListBox midi_file_box(const fs::path& home) {
  ListBox box{.title = "Open MIDI file", .items = {}, .purpose = ListPurpose::MidiFile};
  box.items.push_back({"browse", "Browse for MIDI…"});
  const auto add = [&](std::string_view mark, const fs::path& path) {
    box.items.push_back({text::path_text(path), std::string(mark) + text::file_stem_text(path)});
  };
  // The test folder: only the files directly in it.
  std::vector<fs::path> tests;
  // The error_code forms keep a missing or unreadable folder from throwing: the iterator then
  // equals the end, the loop does not run and the box opens without test files.
  std::error_code ec;
  for (fs::directory_iterator it(home / "tests" / "listen", ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    // A separate error code, so that failing to look at one entry does not end the loop through
    // `ec`. Only the exact extension ".mid" is taken.
    std::error_code kind;
    if (!it->is_directory(kind) && it->path().extension() == ".mid") tests.push_back(it->path());
  }
  // A directory is read in no particular order; sorting gives the list the same order at each
  // opening.
  std::sort(tests.begin(), tests.end());
  for (const fs::path& p : tests) add("test   ", p);

  const fs::path companion = home / ".." / "brindlewick";
  midi_choices::Found keys;
  midi_choices::walk(companion / "listening_set", keys);
  // Each found entry is a pair whose second part is the path; these go by path alone, while the
  // archive below goes by the first part, the time.
  std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  for (const auto& found : keys) add("Keys   ", found.second);

  midi_choices::Found archive;
  midi_choices::walk(companion / "midi_archive", archive);
  // At most 12 from the archive, which may be large. With 5 files this is 5, so the partial sort
  // below never gets a middle beyond the end.
  const std::size_t newest = std::min<std::size_t>(archive.size(), 12);
  // Newest first; the same time in path order, so that the list does not change between opens.
  const auto later = [](const auto& a, const auto& b) { return a.first != b.first ? a.first > b.first : a.second < b.second; };
  // Only the first `newest` entries are put in order; what follows them is left unsorted and must
  // not be read as a list.
  std::partial_sort(archive.begin(), archive.begin() + static_cast<std::ptrdiff_t>(newest), archive.end(), later);
  for (std::size_t i = 0; i < newest; ++i) add("newest ", archive[i].second);

  // Row 0 is the browse row, so the box opens on the first file when there is one and on browsing
  // otherwise.
  box.selected = box.items.size() > 1 ? 1 : 0;
  return box;
}

// One list holds two independent settings, levels first and endings after them, each with its own
// filled mark. The selected row can show only one of them, so it follows the level.
ListBox files_box(FileLevel level, std::uint8_t ending) {
  using namespace tessaline_core::loudness;
  ListBox box{.title = "Files\nThe files Render and Record write: their level, and how they end.",
              .items = {},
              .purpose = ListPurpose::Files};
  const auto mark = [](bool on) { return on ? "(•)" : "( )"; };
  for (std::size_t i = 0; i < kFileLevelChoices.size(); ++i) {
    const FileLevelChoice& c = kFileLevelChoices[i];
    const bool on = c.level == level;
    // The index of the level equals the row's index only because the levels are pushed first into
    // an empty list. Were a row put before them, this would have to count it.
    if (on) box.selected = i;
    box.items.push_back({std::string(c.name), fmt::format("{} Level: {}\t{}", mark(on), c.name, c.description)});
  }
  for (const FileEndingChoice& c : kFileEndingChoices) {
    // The ending arrives as a plain number and is compared with the enumeration's value. It sets
    // the mark alone and leaves the selection on the level.
    const bool on = static_cast<std::uint8_t>(c.ending) == ending;
    box.items.push_back({std::string(c.name), fmt::format("{} Ending: {}\t{}", mark(on), c.name, c.description)});
  }
  return box;
}

}  // namespace

// The help as single lines of text for the list box: key and description padded to columns of 15
// and 46 characters, then the place on the screen. A longer description pushes the last column to
// the right instead of losing words.
std::vector<ListItem> help_items() {
  std::vector<ListItem> items;
  for (const HelpRow& row : kHelp) {
    items.push_back({std::string(row.key),
                     fmt::format("{} {} {}", padded(row.key, 15), padded(row.description, 46), row.where)});
  }
  return items;
}

// The help in three separate columns, without the rows that help_row_shown refuses for these
// capabilities. Unlike help_items it can add to a description, so the text is copied before it is
// changed.
std::vector<HelpRow3> help_rows(const Capabilities& can) {
  std::vector<HelpRow3> rows;
  for (const HelpRow& row : kHelp) {
    if (!help_row_shown(can, row.key)) continue;
    std::string does(row.description);
    // The sliders are named through knobs::label, so the help uses the words shown on the screen
    // and not the parameters' identifiers.
    if (row.key == "~") {
      std::vector<std::string> labels;
      for (std::string_view name : {"hardness", "strike", "aftersound", "sustain", "damper", "velocity_brightness", "knock"})
        labels.push_back(knobs::label(name));
      does += fmt::format(" The sliders that take one: {}.", fmt::join(labels, ", "));
    }
    rows.push_back({row.key, std::move(does), row.where});
  }
  return rows;
}

// Builds the box for `kind` from the state at this moment; it is not updated while open.
// `argument` matters to the selector list alone, where it is the list's index.
void App::open_dialog(ActionKind kind, std::uint64_t argument) {
  // Closed before anything is decided, so the paths below that return without opening a box still
  // leave the earlier one closed.
  view_.close();
  switch (kind) {
    case ActionKind::PresetList: {
      ListBox box{.title = "Preset", .items = preset_items(), .purpose = ListPurpose::Presets};
      // The fallback when no row carries the loaded name, as for a sound whose preset is no longer
      // in the list.
      box.selected = first_choice(box.items);
      for (std::size_t i = 0; i < box.items.size(); ++i) {
        const std::string_view label = box.items[i].label;
        // The name is the label up to its tab; without a tab, find gives npos and substr takes the
        // whole label. Headings are passed over even if their text equals the name, and the first
        // of several equal names wins.
        if (!heading(box.items[i]) && label.substr(0, label.find('\t')) == sound_.preset_name()) {
          box.selected = i;
          break;
        }
      }
      view_.open(std::move(box));
      return;
    }
    case ActionKind::CompareWith: {
      ListBox box{.title = "Compare with\nChoose the preset to compare yours with.", .items = preset_items(),
                  .purpose = ListPurpose::CompareWith};
      box.selected = first_choice(box.items);
      view_.open(std::move(box));
      return;
    }
    case ActionKind::SavePreset:
      // The cursor starts behind the last character. TextBox counts it in characters, so the byte
      // length would put it too far right for a name such as "Café" (5 bytes, 4 characters).
      view_.open(TextBox{.title = "Save preset",
                       .text = sound_.preset_name(),
                       .cursor = chars_in(sound_.preset_name()),
                       .replace = {}});
      return;
    case ActionKind::MidiInput: {
      ListBox box{.title = "MIDI input", .items = {{"", "(no MIDI input)"}}, .purpose = ListPurpose::MidiInput};
      for (const std::string& port : services_.midi_in_ports()) {
        // Taken before the push, the size is the index the port is about to get: the first port
        // gets 1, after the row for no input. If the open input is no longer among the ports, row
        // 0 stays selected.
        if (midi_ports_.input() && port == midi_ports_.input()->name()) box.selected = box.items.size();
        box.items.push_back({port, port});
      }
      view_.open(std::move(box));
      return;
    }
    case ActionKind::SoundOutput:
      view_.open(ListBox{
          .title = "Sound output",
          .items = {{"shared", "Shared\tthrough the system's mixer, with every other program's sound; the delay goes "
                               "down to 20 ms"},
                    {"exclusive", "Exclusive\tthe sound card (ALSA's hw: device) for the player alone: heard sooner, "
                                  "the delay goes down to 15 ms; other programs are silent on it meanwhile"}},
          .selected = output_.kind() == OutputKind::Exclusive ? 1u : 0u,
          .purpose = ListPurpose::SoundOutput});
      // The index follows the order of the two items above: 0 shared, 1 exclusive.
      return;
    case ActionKind::OpenMidiFile:
      view_.open(midi_file_box(session_.home()));
      return;
    case ActionKind::Help:
      view_.open(ListBox{.title = "Help", .items = help_items(), .purpose = ListPurpose::Help});
      return;
    case ActionKind::ReverbTypes: {
      ListBox box{.title = "Reverb type", .items = {}, .purpose = ListPurpose::ReverbType};
      const auto current = reverb_type();
      for (const auto& type : tessaline_core::dsp::reverb_types()) {
        // No current type means that the sliders match none of them; the first row is then
        // selected, though it is not the type in use.
        if (current && type.name == *current) box.selected = box.items.size();
        box.items.push_back({std::string(type.name), fmt::format("{}\t{}", type.name, type.description)});
      }
      view_.open(std::move(box));
      return;
    }
    case ActionKind::VelocityCurves: {
      ListBox box{.title = "Velocity curve\nHow hard your MIDI keyboard must be played for each loudness.",
                  .items = {},
                  .selected = static_cast<std::size_t>(sound_.touch().shape),
                  .purpose = ListPurpose::VelocityCurve};
      for (const auto& [name, text] : kCurveTexts) box.items.push_back({std::string(name), fmt::format("{}\t{}", name, text)});
      // Keeps the index within the rows: with five of them, a shape of 7 would select row 4. The
      // table is never empty, so the subtraction cannot wrap.
      box.selected = std::min(box.selected, box.items.size() - 1);
      view_.open(std::move(box));
      return;
    }
    case ActionKind::SelectorList: {
      const auto selectors = tessaline_core::selections::selectors();
      // The index comes from the caller, so it is checked before it is used; one past the last
      // list opens nothing.
      if (argument >= selectors.size()) return;
      const auto& sel = selectors[argument];
      const bool winds = winds_sound(sound_.params());
      // Lists 0 and 1, Piano and Style, set panels that a wind sound does not use, so the status
      // line says why no box opens. List 2, Space, goes on for both kinds.
      if (argument < 2 && winds) {
        status_.tell(
            fmt::format("The {} list is the piano's: this slot plays the winds, set on their own panels.", sel.name));
        return;
      }
      const auto panels = list_panels(sel.panels, winds);
      ListBox box{.title = fmt::format("{}\nSets the {} panel{}.", sel.name, fmt::join(panels, ", "),
                                       panels.size() == 1 ? "" : "s"),
                  .items = {},
                  .purpose = ListPurpose::SelectorList,
                  .argument = argument};
      const auto* current = sel.current(sound_.params());
      for (const auto& choice : sel.choices) {
        // Compared by address: `current` points at one of the list's own choices, so the loop must
        // go by reference, since a copy would never match. A null pointer, for settings that fit
        // no choice, leaves row 0 selected.
        if (current == &choice) box.selected = box.items.size();
        box.items.push_back({std::string(choice.name), fmt::format("{}\t{}", choice.name, choice.description)});
      }
      view_.open(std::move(box));
      return;
    }
    case ActionKind::Files:
      view_.open(files_box(output_.file_level(), output_.file_ending()));
      return;
    default:
      return;
  }
}

}  // namespace tessaline::live
