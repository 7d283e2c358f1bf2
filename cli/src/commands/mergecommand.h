#pragma once
// `railmeas merge-summaries --output FILE SUMMARY...`: the summaries that
// the shares of one call wrote (--shard K/N --summary ...), merged into the
// summary that call over the whole list writes, rows in input order.

#include "command.h"

#include <memory>

namespace railmeas {

std::unique_ptr<Command> makeMergeSummariesCommand();

} // namespace railmeas
