/*
 * Runs "state save" and "state load". Save loads the plug-in and applies any --set values. It
 * pushes those values to the processor with an empty process call, then writes the bytes from
 * getStateInformation to a file. Load reads a file and checks by its XML root that it is JUCE's
 * hosted VST3 state. It then restores that state into a fresh instance and either confirms the
 * load or prints every parameter as JSON.
 */
#include "StateCommand.h"

#include "ParameterAssignment.h"
#include "PluginLoader.h"

#include <iostream>

namespace
{
    // State calls need no processing set-up; these only size the instance.
    constexpr double sampleRateForState = 48000.0;
    constexpr int blockSizeForState = 512;

    // JUCE's hosted VST3 instance keeps the component's and the controller's
    // states in one XML document with this root, inside its binary wrapper.
    const juce::Identifier hostedStateType ("VST3PluginState");

    /** Hands parameter changes to the plug-in's processor the way a VST3 host
        does: through a process call. A call with no samples carries only the
        parameter changes.
    */
    void deliverParameterChanges (juce::AudioPluginInstance& instance)
    {
        // The buffer has as many channels as the wider side and zero samples, so processBlock runs
        // with no audio to process.
        juce::AudioBuffer<float> noAudio (juce::jmax (instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels()), 0);
        juce::MidiBuffer noMidi;

        // Preparing, processing and releasing happen around this one call, so resources are
        // already released when the state is read.
        instance.setNonRealtime (true);
        instance.prepareToPlay (sampleRateForState, blockSizeForState);
        instance.processBlock (noAudio, noMidi);
        instance.releaseResources();
    }

    juce::var describeParameterValues (juce::AudioPluginInstance& instance)
    {
        juce::Array<juce::var> parameters;

        for (auto* parameter : instance.getParameters())
        {
            juce::DynamicObject::Ptr entry (new juce::DynamicObject());
            entry->setProperty ("index", parameter->getParameterIndex());
            // The host ID is reported as a number parsed from its text by getLargeIntValue.
            entry->setProperty ("id", ParameterResolver::getHostId (*parameter).getLargeIntValue());
            // Titles are cut to at most 128 characters.
            entry->setProperty ("title", parameter->getName (128));
            // The value is normalised to 0..1; "text" is the plug-in's own display of it and
            // "units" is its label.
            entry->setProperty ("value", parameter->getValue());
            entry->setProperty ("text", parameter->getCurrentValueAsText());
            entry->setProperty ("units", parameter->getLabel());
            parameters.add (juce::var (entry.get()));
        }

        juce::DynamicObject::Ptr report (new juce::DynamicObject());
        report->setProperty ("parameters", parameters);
        return juce::var (report.get());
    }

    //==============================================================================
    juce::Result runStateSave (const HostCommandLine& commandLine)
    {
        const auto outputFile = juce::File::getCurrentWorkingDirectory().getChildFile (commandLine.getValue ("--output"));

        // The output path is checked before the plug-in is loaded, so a bad path fails early: it
        // must not be a folder, and its parent folder must exist.
        if (outputFile.isDirectory() || ! outputFile.getParentDirectory().isDirectory())
            return juce::Result::fail ("cannot write " + outputFile.getFullPathName().quoted());

        std::unique_ptr<LoadedPlugin> plugin;

        if (auto loaded = PluginLoader::load (PluginLoader::getPluginPath (commandLine), sampleRateForState, blockSizeForState, plugin);
            loaded.failed())
            return loaded;

        auto& instance = plugin->getInstance();
        const ParameterResolver resolver (instance);
        std::vector<ParameterChange> changes;

        if (auto resolved = resolver.resolveSetOptions (commandLine, changes); resolved.failed())
            return resolved;

        // With no --set values, the instance is never prepared or processed, and the state is
        // taken straight after loading.
        if (! changes.empty())
        {
            for (auto& change : changes)
                change.apply();

            // This is called once, after all changes, so a single process call carries every --set
            // value.
            deliverParameterChanges (instance);
        }

        juce::MemoryBlock state;
        instance.getStateInformation (state);

        // An empty state counts as a failure, so an empty state file is never written.
        if (state.isEmpty())
            return juce::Result::fail ("the plug-in gave no state");

        if (! outputFile.replaceWithData (state.getData(), state.getSize()))
            return juce::Result::fail ("cannot write " + outputFile.getFullPathName().quoted());

        std::cout << "wrote " << outputFile.getFullPathName() << std::endl;
        return juce::Result::ok();
    }

    juce::Result runStateLoad (const HostCommandLine& commandLine)
    {
        const auto inputFile = juce::File::getCurrentWorkingDirectory().getChildFile (commandLine.getValue ("--input"));
        const auto shownPath = inputFile.getFullPathName().quoted();

        if (! inputFile.existsAsFile())
            return juce::Result::fail ("no state file " + shownPath);

        juce::MemoryBlock state;

        if (! inputFile.loadFileAsData (state))
            return juce::Result::fail ("cannot read " + shownPath);

        // The plug-in ignores data it does not recognise; the host says so instead.
        const auto document = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());

        // This is checked before the plug-in is loaded, so a wrong file fails without loading
        // anything. Data that is not JUCE's binary-wrapped XML, or that has another root tag, is
        // refused.
        if (document == nullptr || ! document->hasTagName (hostedStateType.toString()))
            return juce::Result::fail (shownPath + " is not a state saved by this host");

        std::unique_ptr<LoadedPlugin> plugin;

        if (auto loaded = PluginLoader::load (PluginLoader::getPluginPath (commandLine), sampleRateForState, blockSizeForState, plugin);
            loaded.failed())
            return loaded;

        auto& instance = plugin->getInstance();
        // setStateInformation returns no result, so the root check above is the host's only test
        // of the file.
        instance.setStateInformation (state.getData(), (int) state.getSize());

        // --print reads the values back from the instance after the state is restored, giving one
        // JSON object per parameter.
        if (commandLine.hasFlag ("--print"))
            std::cout << juce::JSON::toString (describeParameterValues (instance)).toStdString() << std::endl;
        else
            std::cout << "loaded " << inputFile.getFullPathName() << std::endl;

        return juce::Result::ok();
    }
}

//==============================================================================
HostCommand makeStateSaveCommand()
{
    return { { "state", "save" },
             "save the plug-in's state (after any --set values) to a file",
             { { "--plugin", HostOption::Kind::value, "BUNDLE" },
               { "--set", HostOption::Kind::repeatedValue, "NAME=VALUE" },
               { "--output", HostOption::Kind::value, "FILE", true } },
             runStateSave };
}

HostCommand makeStateLoadCommand()
{
    return { { "state", "load" },
             "load a saved state into a new instance; --print shows every parameter's value as JSON",
             { { "--plugin", HostOption::Kind::value, "BUNDLE" },
               { "--input", HostOption::Kind::value, "FILE", true },
               { "--print", HostOption::Kind::flag, "" } },
             runStateLoad };
}
