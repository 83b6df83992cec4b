#pragma once

#include "HostCommandLine.h"

/** "render": processes a WAV file or a generated signal through the plug-in
    offline, in stereo, with parameters set before the start and changed at
    given times, and writes the result as a WAV file.
*/
HostCommand makeRenderCommand();
