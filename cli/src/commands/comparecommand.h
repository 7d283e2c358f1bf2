#pragma once
// `railmeas compare EARLIER LATER --output-dir OUT`: the result folders of
// two runs along one line plan, compared recording by recording (NAME_supports.csv
// and NAME_findings.csv matched by NAME): NAME_changes.csv and
// NAME_findings_compared.csv per recording (sinks/comparesinks.h).

#include "command.h"

#include <memory>

namespace railmeas {

std::unique_ptr<Command> makeCompareCommand();

} // namespace railmeas
