#pragma once

/** Keeps the browser engine's libraries loaded in this process for good.

    On Linux the framework's browser loads WebKit, JavaScriptCore and libsoup
    into the host's process (to find their functions; the page itself runs in
    a helper process). Loading them starts JavaScriptCore's own threads, and
    when the plug-in's last instance is deleted the framework unloads the
    libraries again while those threads still wait inside them: a thread that
    wakes later returns into unmapped code and takes the host down, typically
    just after the host has removed the effect or closed the project.

    Called before the first browser is made, this opens the same libraries once
    more, marked never to be unloaded, and never closes them; the framework's
    own closing then leaves them mapped until the process ends. It does nothing
    on other systems, whose browsers load nothing of this kind into the host.
*/
void keepBrowserEngineLoaded();
