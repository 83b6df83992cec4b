#pragma once

#include "Vst3Interfaces.h"

//==============================================================================
/** A VST3 module loaded the way a VST3 host loads it on Linux: opened with the
    dynamic loader, started through ModuleEntry, asked for its factory through
    GetPluginFactory, and on closing stopped through ModuleExit before it is
    unloaded.

    Everything created from the factory must be released before the module is
    closed.
*/
class Vst3Module
{
public:
    Vst3Module() = default;
    ~Vst3Module();

    /** Loads the module file (the .so inside a bundle). The message names what
        went wrong: a file the loader refuses, or a library that is no VST3 module.
    */
    juce::Result open (const juce::File& moduleFile);

    /** Releases the factory, calls ModuleExit and unloads the library. */
    void close();

    bool isOpen() const noexcept                            { return factory != nullptr; }
    Steinberg::IPluginFactory* getFactory() const noexcept  { return factory.get(); }
    const juce::File& getFile() const noexcept              { return file; }

private:
    juce::File file;
    void* library = nullptr;
    bool entered = false;
    Steinberg::IPtr<Steinberg::IPluginFactory> factory;

    JUCE_DECLARE_NON_COPYABLE (Vst3Module)
};
