/*
 * Holds the glue distance to a lower bound of zero, at which no joint is glued.
 */
#include "scanlinesegments.h"

#include "parameterrules.h"

namespace railmeas {

void checkGlueDistance(double maxGlueDistance, ParameterNames names)
{
    requireAtLeast(maxGlueDistance, 0, names, "maxGlueDistance");
}

} // namespace railmeas
