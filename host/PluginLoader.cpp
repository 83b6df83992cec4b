/*
 * Loads the first effect that a VST3 bundle lists. The bundle is checked and its module opened by
 * our own loader; then JUCE's VST3 format lists the bundle's types and creates the first one at
 * the given rate and block size. The caller receives the plug-in only when every step succeeds. On
 * any failure the partly built LoadedPlugin is destroyed, which closes its module.
 */
#include "PluginLoader.h"

#include "HostCommandLine.h"

//==============================================================================
LoadedPlugin::~LoadedPlugin()
{
    // Resources are released and the instance destroyed before the module closes, because the
    // instance's code comes from that module.
    if (instance != nullptr)
        instance->releaseResources();

    instance.reset();
    module.close();
}

//==============================================================================
juce::String PluginLoader::getPluginPath (const HostCommandLine& commandLine)
{
    if (commandLine.hasValue ("--plugin"))
        return commandLine.getValue ("--plugin");

    return PluginBundle::getDefaultLocation().getFullPathName();
}

juce::Result PluginLoader::load (const juce::String& bundlePath,
                                 double sampleRate,
                                 int blockSize,
                                 std::unique_ptr<LoadedPlugin>& result)
{
    // The result is cleared first, so a failed load never leaves an earlier plug-in in it.
    JUCE_ASSERT_MESSAGE_THREAD
    result.reset();

    std::unique_ptr<LoadedPlugin> plugin (new LoadedPlugin());

    if (auto located = PluginBundle::locate (bundlePath, plugin->bundle); located.failed())
        return located;

    if (auto opened = plugin->module.open (plugin->bundle.getModuleFile()); opened.failed())
        return opened;

    const auto shownPath = plugin->bundle.getBundle().getFullPathName().quoted();

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> descriptions;
    // Types are listed by the bundle path, not the module path; JUCE's loader then shares the
    // library that is already open.
    format.findAllTypesForFile (descriptions, plugin->bundle.getBundle().getFullPathName());

    if (descriptions.isEmpty())
        return juce::Result::fail (shownPath + " holds no VST3 effect that JUCE's host could list");

    juce::String error;
    plugin->instance = format.createInstanceFromDescription (*descriptions.getFirst(), sampleRate, blockSize, error);

    if (plugin->instance == nullptr)
        return juce::Result::fail ("could not create the effect in " + shownPath
                                   + (error.isNotEmpty() ? ": " + error : juce::String()));

    result = std::move (plugin);
    return juce::Result::ok();
}
