#pragma once
// The whole public face of the railmeas library in one include.
//
// Channel filters for the overhead contact wire, profile files and their
// segmentation, signed distances of measured profiles from a reference, the
// wear of a power rail's face, signal and value files, file utilities, the
// checks that report broken preconditions and refuse parameters, and
// findings along the track (runs beyond limits, dropouts, supports and
// spans), and the line plan: supports by name, their design, and a run's
// supports matched to them through the odometer's drift.

#include "blocktext.h"
#include "catenaryfilter.h"
#include "channelreason.h"
#include "csv.h"
#include "diagnostics.h"
#include "distancecalculator.h"
#include "distanceparameters.h"
#include "distancetypes.h"
#include "filterparameters.h"
#include "fileutils.h"
#include "findings.h"
#include "lineplan.h"
#include "parametercheck.h"
#include "powerprofilewearcalculator.h"
#include "wearreason.h"
#include "ppwcfeatures.h"
#include "ppwcoptions.h"
#include "ppwcpoint.h"
#include "ppwcwear.h"
#include "processors.h"
#include "profiles.h"
#include "profiletypes.h"
#include "quietnan.h"
#include "runcomparison.h"
#include "scanlinesegments.h"
#include "signalfiles.h"
#include "textinput.h"
#include "valuetext.h"

namespace railmeas {

} // namespace railmeas
