#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/** A VST3 bundle on disk and the module inside it that this machine loads,
    checked before anything is loaded so that a wrong path gets a plain answer.

    On Linux a bundle is a folder "Name.vst3" holding
    "Contents/<machine>-linux/Name.so".
*/
class PluginBundle
{
public:
    /** $HOME/.vst3/Kryofal.vst3, where the plug-in installs for the user. */
    static juce::File getDefaultLocation();

    /** Checks the bundle at the given path (absolute, or relative to the
        current folder) and finds its module.
    */
    static juce::Result locate (const juce::String& path, PluginBundle& result);

    const juce::File& getBundle() const noexcept        { return bundle; }
    const juce::File& getModuleFile() const noexcept    { return moduleFile; }

private:
    juce::File bundle, moduleFile;
};
