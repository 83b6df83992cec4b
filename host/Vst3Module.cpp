/*
 * Loads a VST3 module with the dynamic loader, starts it through ModuleEntry when it exports one,
 * and keeps its factory. close undoes these steps in reverse order. Both open and the destructor
 * go through close, and open also calls it on each failure after the library has loaded.
 */
#include "Vst3Module.h"

#include <dlfcn.h>

namespace
{
    using ModuleEntryFunction = bool (*) (void*);
    using ModuleExitFunction = bool (*)();
    using GetFactoryFunction = Steinberg::IPluginFactory* (PLUGIN_API*) ();

    template <typename Function>
    Function findFunction (void* library, const char* name)
    {
        return reinterpret_cast<Function> (dlsym (library, name));
    }
}

//==============================================================================
Vst3Module::~Vst3Module()
{
    close();
}

juce::Result Vst3Module::open (const juce::File& moduleFile)
{
    // Opening again first unloads whatever module was open.
    close();
    file = moduleFile;
    const auto shownPath = moduleFile.getFullPathName().quoted();

    // Clearing any earlier error makes the dlerror call below report this dlopen's error.
    dlerror();
    // RTLD_NOW resolves every symbol at load, so a module that is missing one fails here rather
    // than later.
    library = dlopen (moduleFile.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);

    if (library == nullptr)
    {
        const auto* reason = dlerror();
        return juce::Result::fail ("cannot load " + shownPath + ": " + juce::String (reason != nullptr ? reason : "unknown reason"));
    }

    const auto getFactory = findFunction<GetFactoryFunction> (library, "GetPluginFactory");

    if (getFactory == nullptr)
    {
        close();
        return juce::Result::fail (shownPath + " is not a VST3 module: it exports no GetPluginFactory");
    }

    // ModuleEntry is how a Linux module learns its own handle; a module may
    // leave it out, but one that has it and refuses must not be used.
    if (const auto moduleEntry = findFunction<ModuleEntryFunction> (library, "ModuleEntry"))
    {
        if (! moduleEntry (library))
        {
            close();
            return juce::Result::fail (shownPath + " refused to start (its ModuleEntry failed)");
        }

        // Only a module whose ModuleEntry succeeded gets ModuleExit on closing.
        entered = true;
    }

    // owned takes over the reference that GetPluginFactory returns instead of adding one.
    factory = Steinberg::owned (getFactory());

    if (factory == nullptr)
    {
        close();
        return juce::Result::fail (shownPath + " gave no plug-in factory");
    }

    return juce::Result::ok();
}

void Vst3Module::close()
{
    // The factory is released before ModuleExit and dlclose, since its code lives in the library.
    factory = nullptr;

    if (library == nullptr)
        return;

    if (entered)
        if (const auto moduleExit = findFunction<ModuleExitFunction> (library, "ModuleExit"))
            moduleExit();

    entered = false;
    dlclose (library);
    library = nullptr;
}
