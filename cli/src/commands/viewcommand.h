#pragma once
// `railmeas view FILE|FOLDER...`: the night's stagger and height recordings
// served on the loopback to a browser (the report's page, its data asked
// from the server window by window, down to single samples anywhere) until
// Ctrl-C or SIGTERM. The command sets up the night (nightoptions.h), the
// store of its data (server/nightstore.h) and the server
// (server/viewserver.h), prints the address to open, and waits.

#include "command.h"

#include <memory>

namespace railmeas {

std::unique_ptr<Command> makeViewCommand();

} // namespace railmeas
