/*
 * Builds the plug-in's twelve parameters, each under a fixed string ID, with a helper that
 * shortens the repeated float case. The processor's parameter state is built from this layout.
 * ParameterValues then looks up each parameter's atomic value by the same IDs.
 */
#include "PluginProcessor.h"

namespace
{
    // Every parameter carries version hint 1, so hosts keep their stored
    // automation when later versions add parameters.
    juce::ParameterID makeId (const char* id)
    {
        return { id, 1 };
    }

    // The range runs from start to end, snapped to steps of interval counted from start. A skew of
    // 1 maps the control linearly, and a skew below 1 spreads the low end of the range over more
    // of the control's travel. The label is the unit text shown after the value.
    std::unique_ptr<juce::AudioParameterFloat> makeFloat (const char* id, const char* name,
                                                           float start, float end, float interval, float skew,
                                                           float defaultValue, const char* label)
    {
        return std::make_unique<juce::AudioParameterFloat> (makeId (id),
                                                            name,
                                                            juce::NormalisableRange<float> (start, end, interval, skew),
                                                            defaultValue,
                                                            juce::AudioParameterFloatAttributes().withLabel (label));
    }
}

// Every ID added here must match one that ParameterValues looks up, because it dereferences each
// lookup's result without a check. The parameters are listed to the host in the order they are
// added.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    layout.add (std::make_unique<juce::AudioParameterBool> (makeId ("FREEZE"), "Freeze", false,
                                                            juce::AudioParameterBoolAttributes()));
    layout.add (makeFloat ("THRESHOLD", "Threshold", -60.0f, 0.0f, 0.1f, 1.0f, -40.0f, "dB"));
    // The choice is stored as its index, so Manual reads as 0 and Threshold as 1; reordering the
    // names changes what a saved index means.
    layout.add (std::make_unique<juce::AudioParameterChoice> (makeId ("MODE"), "Mode",
                                                              juce::StringArray { "Manual", "Threshold" }, 0,
                                                              juce::AudioParameterChoiceAttributes()));
    layout.add (makeFloat ("DRIFT", "Drift", 0.0f, 100.0f, 0.1f, 1.0f, 0.0f, "%"));
    layout.add (makeFloat ("MIX", "Mix", 0.0f, 100.0f, 0.1f, 1.0f, 100.0f, "%"));
    layout.add (makeFloat ("GRAIN_SIZE", "Grain Size", 50.0f, 1000.0f, 1.0f, 1.0f, 400.0f, "ms"));
    // Whole grains from 2 to 32, with a default of 8; the top of the range equals maxGrains, the
    // size of the grain array.
    layout.add (std::make_unique<juce::AudioParameterInt> (makeId ("GRAIN_COUNT"), "Grain Count", 2, 32, 8,
                                                           juce::AudioParameterIntAttributes()));
    // With skew 0.4 the default of 0.5 Hz sits near 30 percent of the control's travel, since
    // (0.49 / 9.99)^0.4 ≈ 0.30; a linear range would put it near 5 percent.
    layout.add (makeFloat ("LFO_RATE", "LFO Rate", 0.01f, 10.0f, 0.01f, 0.4f, 0.5f, "Hz"));
    layout.add (makeFloat ("LFO_DEPTH", "LFO Depth", 0.0f, 100.0f, 0.1f, 1.0f, 50.0f, "%"));
    layout.add (std::make_unique<juce::AudioParameterChoice> (makeId ("LFO_SHAPE"), "LFO Shape",
                                                              juce::StringArray { "Sine", "Triangle", "Random" }, 0,
                                                              juce::AudioParameterChoiceAttributes()));
    layout.add (std::make_unique<juce::AudioParameterBool> (makeId ("REVERSE"), "Reverse", false,
                                                            juce::AudioParameterBoolAttributes()));
    layout.add (makeFloat ("DETUNE", "Detune", 0.0f, 50.0f, 0.1f, 1.0f, 5.0f, "cents"));

    return layout;
}
