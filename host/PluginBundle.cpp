/*
 * Checks that a path names a VST3 bundle folder holding a shared library for this machine's
 * architecture, and records the bundle and that library. Each check has its own failure message,
 * so a wrong path is explained before anything is loaded. The default location is a fixed bundle
 * in the user's home folder.
 */
#include "PluginBundle.h"

#include <sys/utsname.h>

namespace
{
    juce::String getModuleFolderName()
    {
        struct utsname machine {};

        // If uname fails, the folder name falls back to the x86_64 one.
        if (uname (&machine) != 0)
            return "x86_64-linux";

        return juce::String (machine.machine) + "-linux";
    }
}

//==============================================================================
juce::File PluginBundle::getDefaultLocation()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory)
        .getChildFile (".vst3")
        .getChildFile ("Kryofal.vst3");
}

juce::Result PluginBundle::locate (const juce::String& path, PluginBundle& result)
{
    if (path.trim().isEmpty())
        return juce::Result::fail ("no plug-in path given");

    // A relative path resolves against the current working directory, and an absolute path stands
    // as given.
    const auto bundle = juce::File::getCurrentWorkingDirectory().getChildFile (path);
    const auto shownPath = bundle.getFullPathName().quoted();

    if (! bundle.exists())
        return juce::Result::fail ("no VST3 bundle at " + shownPath);

    if (! bundle.hasFileExtension (".vst3"))
        return juce::Result::fail (shownPath + " is not a VST3 bundle (a folder named *.vst3)");

    if (! bundle.isDirectory())
        return juce::Result::fail (shownPath + " is not a VST3 bundle: it is a file, not a bundle folder");

    // For example, "Foo.vst3" on an x86_64 machine gives "Contents/x86_64-linux/Foo.so".
    const auto relativeModulePath = "Contents/" + getModuleFolderName() + "/" + bundle.getFileNameWithoutExtension() + ".so";
    const auto moduleFile = bundle.getChildFile (relativeModulePath);

    if (! moduleFile.existsAsFile())
        return juce::Result::fail (shownPath + " is not a VST3 bundle for this machine: it has no " + relativeModulePath);

    if (! moduleFile.hasReadAccess())
        return juce::Result::fail ("cannot read " + moduleFile.getFullPathName().quoted());

    // The result is written only after every check passes, so a failure leaves it unchanged.
    result.bundle = bundle;
    result.moduleFile = moduleFile;
    return juce::Result::ok();
}
