#pragma once

#include "HostCommandLine.h"

/** "editor": opens the plug-in's own editor in a desktop window and runs the
    message loop while it is open, the way a host's user interface does.

    It prints one line per event a test can wait for or check:
      "opened N X Y W H"      the Nth opening, with the editor's bounds on screen
      "gesture-begin NAME"    the plug-in began a change gesture
      "change NAME V TEXT"    the plug-in changed a parameter (V normalised, TEXT as shown)
      "gesture-end NAME"      the plug-in ended a change gesture
      "automate NAME TEXT"    the host set a parameter (--at, or "set" on stdin)
      "closed N"              the Nth opening was closed
    NAME is the parameter's title in upper case with underscores ("GRAIN_SIZE").

    With --release-open the last opening is left showing when it ends: the
    window, the instance and the module then go one straight after the other,
    as when a host closes a project with the editor open.
*/
HostCommand makeEditorCommand();
