#pragma once

#include "PluginBundle.h"
#include "Vst3Module.h"

#include <juce_audio_processors/juce_audio_processors.h>

class HostCommandLine;

//==============================================================================
/** An effect hosted through JUCE's VST3 hosting (juce::AudioPluginInstance),
    which wraps the VST3 component and controller and their processing, state
    and parameter calls.

    The bundle's module is first opened by our own loader and held open while
    the instance lives, so that a bad bundle is named precisely; JUCE's loader
    then shares the already loaded library. Destruction releases the instance
    first and the module last.
*/
class LoadedPlugin
{
public:
    ~LoadedPlugin();

    juce::AudioPluginInstance& getInstance() const noexcept    { return *instance; }
    const PluginBundle& getBundle() const noexcept              { return bundle; }

private:
    friend struct PluginLoader;
    LoadedPlugin() = default;

    PluginBundle bundle;
    Vst3Module module;
    std::unique_ptr<juce::AudioPluginInstance> instance;

    JUCE_DECLARE_NON_COPYABLE (LoadedPlugin)
};

//==============================================================================
struct PluginLoader
{
    /** The bundle named by --plugin, or the user's installed Kryofal.vst3. */
    static juce::String getPluginPath (const HostCommandLine& commandLine);

    /** Loads the bundle's first audio effect. Must be called on the message thread. */
    static juce::Result load (const juce::String& bundlePath,
                              double sampleRate,
                              int blockSize,
                              std::unique_ptr<LoadedPlugin>& result);
};
