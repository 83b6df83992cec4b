#pragma once

#include "HostCommandLine.h"

/** "info": what a VST3 host sees of a bundle (factory, classes, buses, sample
    sizes, latency, tail, process-context requirements, parameters, units and
    program lists), read at the VST3 level and printed as JSON on stdout.
*/
HostCommand makeInfoCommand();
