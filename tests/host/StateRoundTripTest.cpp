// The plug-in's state through the real bundle: `kryofal-host state save`
// writes it from one instance (through the VST3 component's and controller's
// getState) and `state load` gives it to a new instance (setState), which
// must then show every parameter as it was saved, Bypass included.

#include "HostTestSupport.h"

#include <gtest/gtest.h>

namespace
{
    // One row per parameter, checked by position against the loaded instance's report, so the rows
    // must stay in the order in which that report lists the parameters.
    struct SavedValue
    {
        const char* title;
        // Only nonDefaultValues passes these on; the defaults test sets nothing, so defaultValues
        // leaves them empty.
        const char* assignment;     // as given to --set
        // Compared as exact text, so the parameter's own formatting counts: MIX=25 shows as "25.0"
        // and LFO_RATE=2.5 as "2.50".
        const char* shownText;      // as the new instance shows it
    };

    // Every parameter away from its default.
    const SavedValue nonDefaultValues[] = {
        { "Freeze", "FREEZE=On", "On" },
        { "Threshold", "THRESHOLD=-12.5", "-12.5" },
        { "Mode", "MODE=Threshold", "Threshold" },
        { "Drift", "DRIFT=33.3", "33.3" },
        { "Mix", "MIX=25", "25.0" },
        { "Grain Size", "GRAIN_SIZE=123", "123" },
        { "Grain Count", "GRAIN_COUNT=17", "17" },
        { "LFO Rate", "LFO_RATE=2.5", "2.50" },
        { "LFO Depth", "LFO_DEPTH=75", "75.0" },
        { "LFO Shape", "LFO_SHAPE=Triangle", "Triangle" },
        { "Reverse", "REVERSE=On", "On" },
        { "Detune", "DETUNE=12.3", "12.3" },
        { "Bypass", "Bypass=On", "On" },
    };

    // The text each parameter shows when the saving instance was left untouched, with the same
    // titles in the same order as nonDefaultValues.
    const SavedValue defaultValues[] = {
        { "Freeze", "", "Off" },
        { "Threshold", "", "-40.0" },
        { "Mode", "", "Manual" },
        { "Drift", "", "0.0" },
        { "Mix", "", "100.0" },
        { "Grain Size", "", "400" },
        { "Grain Count", "", "8" },
        { "LFO Rate", "", "0.50" },
        { "LFO Depth", "", "50.0" },
        { "LFO Shape", "", "Sine" },
        { "Reverse", "", "Off" },
        { "Detune", "", "5.0" },
        { "Bypass", "", "Off" },
    };

    // Each assignment is added as its own "--set" pair; an empty list saves an instance at its
    // defaults.
    HostRun saveState (const juce::File& file, const juce::StringArray& assignments)
    {
        juce::StringArray arguments { "state", "save", "--plugin", getBuiltPluginPath(), "--output", file.getFullPathName() };

        for (auto& assignment : assignments)
            arguments.addArray ({ "--set", assignment });

        return runHost (arguments);
    }

    HostRun loadAndPrintState (const juce::File& file)
    {
        // --print makes the host report the loaded parameters, which the tests read through
        // getJson.
        return runHost ({ "state", "load", "--plugin", getBuiltPluginPath(), "--input", file.getFullPathName(), "--print" });
    }

    // The array's length is deduced from the reference, so the count check below matches the table
    // that was passed in.
    template <size_t numValues>
    void expectShownValues (const juce::var& report, const SavedValue (&expected)[numValues])
    {
        const auto parameters = report["parameters"];
        // A count mismatch returns from this helper before the loop can index past the report's
        // parameters.
        ASSERT_EQ (parameters.size(), (int) numValues);

        for (size_t i = 0; i < numValues; ++i)
        {
            // The title is checked first, so a report in another order fails on the title rather
            // than on a value it was never meant to show.
            EXPECT_EQ (parameters[(int) i]["title"].toString(), juce::String (expected[i].title));
            EXPECT_EQ (parameters[(int) i]["text"].toString(), juce::String (expected[i].shownText)) << expected[i].title;
        }
    }
}

TEST (StateRoundTripTest, NewInstanceRestoresEveryParameterIncludingBypass)
{
    ScratchFolder scratch;
    const auto stateFile = scratch.getFile ("state.bin");

    juce::StringArray assignments;

    for (auto& value : nonDefaultValues)
        assignments.add (value.assignment);

    const auto saved = saveState (stateFile, assignments);
    ASSERT_TRUE (saved.succeeded()) << saved.describe();
    // Checked apart from success, so a save that writes no file fails here rather than as a load
    // error.
    ASSERT_TRUE (stateFile.existsAsFile());

    const auto loaded = loadAndPrintState (stateFile);
    ASSERT_TRUE (loaded.succeeded()) << loaded.describe();
    expectShownValues (loaded.getJson(), nonDefaultValues);
}

TEST (StateRoundTripTest, UntouchedInstanceSavesAndRestoresTheDefaults)
{
    ScratchFolder scratch;
    const auto stateFile = scratch.getFile ("defaults.bin");

    const auto saved = saveState (stateFile, {});
    ASSERT_TRUE (saved.succeeded()) << saved.describe();

    const auto loaded = loadAndPrintState (stateFile);
    ASSERT_TRUE (loaded.succeeded()) << loaded.describe();
    expectShownValues (loaded.getJson(), defaultValues);
}
