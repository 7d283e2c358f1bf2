#pragma once
// How many processors this process may run on: the ones its affinity mask
// allows (so that a run under taskset uses what it was given), at least 1.

unsigned usableProcessors();
