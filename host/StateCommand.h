#pragma once

#include "HostCommandLine.h"

/** "state save": the plug-in's state (through the VST3 component's and
    controller's getState) written to a file, after any --set values.
*/
HostCommand makeStateSaveCommand();

/** "state load": a saved state given to a new instance (setState), and with
    --print every parameter's value as JSON.
*/
HostCommand makeStateLoadCommand();
