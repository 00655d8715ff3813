#pragma once
// The actions that need something of the front end or open a box, each with the Help box's row
// that names its keys. Key dispatch, the buttons, the top bar's fields and the Help box read it,
// so that a front end without a capability neither runs nor shows what needs it.
#include <span>
#include <string_view>

#include "tessaline/live/app.hpp"
#include "tessaline/live/app_config.hpp"

namespace tessaline::live {

struct ActionRow {
  ActionKind kind;
  std::string_view help_key;  // the key column of its Help row; empty: no row of its own
  bool Capabilities::*needs;  // none: every front end has it
  bool opens_box;
};

// Every kind not listed needs nothing and opens no box.
std::span<const ActionRow> action_table();

// Whether a front end with `can` runs `kind`.
bool allowed(const Capabilities& can, ActionKind kind);

bool opens_box(ActionKind kind);

// Whether the Help row with `key` is shown: not when an action it names is not allowed.
bool help_row_shown(const Capabilities& can, std::string_view key);

}  // namespace tessaline::live
