// How a command line names parameters and gives values: by title in any case
// with underscores for spaces, or by host ID; a value in the parameter's own
// units (a trailing unit allowed), a choice by its text in any case or by its
// number. The plug-in itself reads the value and snaps it to its grid.

#include "HostTestSupport.h"

#include <gtest/gtest.h>

namespace
{
    struct NamedAssignment
    {
        const char* assignment;
        const char* title;
        const char* shownText;
    };

    // One row per parameter, so that all of them travel in one saved state.
    const NamedAssignment assignments[] = {
        { "76348=25", "Mix", "25.0" },                      // Mix by its host ID
        { "grain size=123", "Grain Size", "123" },
        { "Lfo_Shape=2", "LFO Shape", "Random" },           // a choice by its number
        { "MODE=threshold", "Mode", "Threshold" },          // a choice by its text, any case
        { "THRESHOLD=-6 dB", "Threshold", "-6.0" },         // with the unit the plug-in shows
        { "FREEZE=1", "Freeze", "On" },
        { "REVERSE=on", "Reverse", "On" },
        { "DRIFT=33.36", "Drift", "33.4" },                 // snapped to the 0.1 grid
        { "LFO_RATE=1.776", "LFO Rate", "1.78" },
        { "GRAIN_COUNT=17", "Grain Count", "17" },
    };
}

TEST (ParameterNamingTest, EachWayOfNamingAndValuingReachesThePlugin)
{
    ScratchFolder scratch;
    const auto stateFile = scratch.getFile ("state.bin");

    juce::StringArray arguments { "state", "save", "--plugin", getBuiltPluginPath(), "--output", stateFile.getFullPathName() };

    for (auto& row : assignments)
        arguments.addArray ({ "--set", row.assignment });

    const auto saved = runHost (arguments);
    ASSERT_TRUE (saved.succeeded()) << saved.describe();

    const auto loaded = runHost ({ "state", "load", "--plugin", getBuiltPluginPath(), "--input", stateFile.getFullPathName(), "--print" });
    ASSERT_TRUE (loaded.succeeded()) << loaded.describe();

    const auto parameters = loaded.getJson()["parameters"];

    for (auto& row : assignments)
    {
        juce::var found;

        for (int i = 0; i < parameters.size(); ++i)
            if (parameters[i]["title"].toString() == row.title)
                found = parameters[i];

        ASSERT_TRUE (found.isObject()) << row.title;
        EXPECT_EQ (found["text"].toString(), juce::String (row.shownText)) << row.assignment;
    }
}
