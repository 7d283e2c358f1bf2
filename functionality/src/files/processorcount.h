#pragma once
// How many processors this process may run on, and work shared out among
// threads in runs: both public (processors.h).

#include "processors.h"
