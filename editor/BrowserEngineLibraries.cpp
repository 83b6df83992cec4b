#include "BrowserEngineLibraries.h"

#include <juce_core/juce_core.h>

#if JUCE_LINUX || JUCE_BSD
 #include <dlfcn.h>
#endif

void keepBrowserEngineLoaded()
{
   #if JUCE_LINUX || JUCE_BSD
    // The framework's choice, in its order: its browser uses the first set
    // whose three libraries all load.
    static constexpr const char* librarySets[][3] = { { "libwebkit2gtk-4.1.so", "libjavascriptcoregtk-4.1.so", "libsoup-3.0.so" },
                                                      { "libwebkit2gtk-4.0.so", "libjavascriptcoregtk-4.0.so", "libsoup-2.4.so" } };

    // Once per process; the handles are deliberately never closed.
    [[maybe_unused]] static const bool loaded = []
    {
        for (auto& names : librarySets)
        {
            void* handles[3] {};
            auto allLoaded = true;

            for (size_t i = 0; i < 3 && allLoaded; ++i)
            {
                handles[i] = dlopen (names[i], RTLD_NOW | RTLD_LOCAL);
                allLoaded = handles[i] != nullptr;
            }

            if (allLoaded)
            {
                for (auto* name : names)
                    dlopen (name, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD | RTLD_NODELETE);

                return true;
            }

            // An incomplete set is unloaded again, as the framework does: the
            // two sets' libsoup versions refuse to share a process.
            for (auto* handle : handles)
                if (handle != nullptr)
                    dlclose (handle);
        }

        return false;
    }();
   #endif
}
