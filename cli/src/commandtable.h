#pragma once
// The commands of the tool, one row each, in the order of the help texts.
// A new command is its unit under commands/ and one row in commandtable.cpp.

#include "command.h"

#include <span>

namespace railmeas {

std::span<const CommandEntry> commandTable();

} // namespace railmeas
