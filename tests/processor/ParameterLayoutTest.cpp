/*
 * Checks the processor's parameter layout in-process, without a host: the order, IDs and flags of
 * the parameters, each float's range, label, default and text, the switches, choices and count,
 * and how a normalised value set as a host sets it is snapped to the parameter's grid. Every test
 * builds its own KryofalAudioProcessor, so each one starts from the defaults and no state passes
 * between cases. The helpers param and raw look a parameter up by ID and read the value it holds
 * in display units.
 */
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
    // The expected IDs by index, in the order getParameters returns them.
    const char* const layoutOrder[] = { "FREEZE", "THRESHOLD", "MODE", "DRIFT", "MIX", "GRAIN_SIZE",
                                        "GRAIN_COUNT", "LFO_RATE", "LFO_DEPTH", "LFO_SHAPE", "REVERSE", "DETUNE" };

    // A failed lookup is reported with the missing ID in the message.
    juce::RangedAudioParameter& param (KryofalAudioProcessor& p, const char* id)
    {
        auto* parameter = p.parameters.getParameter (id);
        EXPECT_NE (parameter, nullptr) << id;
        return *parameter;
    }

    // The stored value in display units, not the normalised 0 to 1 position.
    float raw (KryofalAudioProcessor& p, const char* id)
    {
        return p.parameters.getRawParameterValue (id)->load();
    }
}

TEST (ParameterLayout, ListsTheTwelveParametersInLayoutOrderWithVersionHintOne)
{
    KryofalAudioProcessor processor;
    const auto& all = processor.getParameters();

    // Twelve here; a VST3 host sees thirteen because the framework adds Bypass, which this list
    // does not hold.
    ASSERT_EQ (all.size(), 12);

    for (int i = 0; i < all.size(); ++i)
    {
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (all[i]);
        ASSERT_NE (withId, nullptr);
        EXPECT_EQ (withId->getParameterID(), juce::String (layoutOrder[i]));
        EXPECT_EQ (withId->getVersionHint(), 1);
        EXPECT_TRUE (withId->isAutomatable());
        EXPECT_FALSE (withId->isMetaParameter());
        EXPECT_EQ (withId->getCategory(), juce::AudioProcessorParameter::genericParameter);
    }
}

//==============================================================================
struct FloatCase
{
    const char* id;
    const char* name;
    // The range values of the parameter; defaultValue is in display units.
    float start, end, interval, skew, defaultValue;
    const char* label;
    // The default as a 0 to 1 position: THRESHOLD's -40 in -60..0 gives 20 / 60 = 1/3.
    float defaultNormalised;
    const char* defaultText;
};

class FloatParameter : public ::testing::TestWithParam<FloatCase> {};

TEST_P (FloatParameter, HasItsRangeDefaultLabelAndText)
{
    const auto& c = GetParam();
    KryofalAudioProcessor processor;

    auto* p = dynamic_cast<juce::AudioParameterFloat*> (&param (processor, c.id));
    ASSERT_NE (p, nullptr);

    // A length limit of 100 asks for the whole name.
    EXPECT_EQ (p->getName (100), juce::String (c.name));
    EXPECT_EQ (p->getLabel(), juce::String (c.label));
    EXPECT_EQ (p->range.start, c.start);
    EXPECT_EQ (p->range.end, c.end);
    EXPECT_EQ (p->range.interval, c.interval);
    EXPECT_EQ (p->range.skew, c.skew);
    EXPECT_FALSE (p->range.symmetricSkew);

    // The 1e-4 tolerance covers LFO_RATE, whose expected 0.2994 is rounded: ((0.5 - 0.01) /
    // 9.99)^0.4 is about 0.29943.
    EXPECT_NEAR (static_cast<juce::AudioProcessorParameter*> (p)->getDefaultValue(), c.defaultNormalised, 1.0e-4f);
    EXPECT_NEAR (raw (processor, c.id), c.defaultValue, 1.0e-5f);
    EXPECT_EQ (p->getCurrentValueAsText(), juce::String (c.defaultText));
}

// Unskewed defaults are linear: GRAIN_SIZE is (400 - 50) / 950, and DETUNE is 5 / 50 = 0.1.
INSTANTIATE_TEST_SUITE_P (Layout, FloatParameter, ::testing::Values (
    FloatCase { "THRESHOLD",  "Threshold",  -60.0f,    0.0f, 0.1f,  1.0f, -40.0f, "dB",    1.0f / 3.0f,     "-40.0" },
    FloatCase { "DRIFT",      "Drift",        0.0f,  100.0f, 0.1f,  1.0f,   0.0f, "%",     0.0f,            "0.0" },
    FloatCase { "MIX",        "Mix",          0.0f,  100.0f, 0.1f,  1.0f, 100.0f, "%",     1.0f,            "100.0" },
    FloatCase { "GRAIN_SIZE", "Grain Size",  50.0f, 1000.0f, 1.0f,  1.0f, 400.0f, "ms",    350.0f / 950.0f, "400" },
    FloatCase { "LFO_RATE",   "LFO Rate",     0.01f,  10.0f, 0.01f, 0.4f,   0.5f, "Hz",    0.2994f,         "0.50" },
    FloatCase { "LFO_DEPTH",  "LFO Depth",    0.0f,  100.0f, 0.1f,  1.0f,  50.0f, "%",     0.5f,            "50.0" },
    FloatCase { "DETUNE",     "Detune",       0.0f,   50.0f, 0.1f,  1.0f,   5.0f, "cents", 0.1f,            "5.0" }),
    [] (const auto& info) { return std::string (info.param.id); });

//==============================================================================
TEST (ParameterLayout, SwitchesChoicesAndCountHaveNoLabelAndTheirDefaults)
{
    KryofalAudioProcessor processor;

    for (auto* id : { "FREEZE", "REVERSE" })
    {
        auto* p = dynamic_cast<juce::AudioParameterBool*> (&param (processor, id));
        ASSERT_NE (p, nullptr) << id;
        EXPECT_FALSE (p->get());
        EXPECT_EQ (p->getLabel(), juce::String());
        EXPECT_EQ (p->getCurrentValueAsText(), "Off");
    }

    auto* mode = dynamic_cast<juce::AudioParameterChoice*> (&param (processor, "MODE"));
    ASSERT_NE (mode, nullptr);
    EXPECT_EQ (mode->choices, juce::StringArray ({ "Manual", "Threshold" }));
    EXPECT_EQ (mode->getIndex(), 0);
    EXPECT_EQ (mode->getCurrentValueAsText(), "Manual");

    auto* shape = dynamic_cast<juce::AudioParameterChoice*> (&param (processor, "LFO_SHAPE"));
    ASSERT_NE (shape, nullptr);
    EXPECT_EQ (shape->choices, juce::StringArray ({ "Sine", "Triangle", "Random" }));
    EXPECT_EQ (shape->getIndex(), 0);

    auto* count = dynamic_cast<juce::AudioParameterInt*> (&param (processor, "GRAIN_COUNT"));
    ASSERT_NE (count, nullptr);
    EXPECT_EQ (count->getRange().getStart(), 2);
    EXPECT_EQ (count->getRange().getEnd(), 32);
    EXPECT_EQ (count->get(), 8);
    // The normalised default 0.2 is (8 - 2) / (32 - 2).
    EXPECT_NEAR (static_cast<juce::AudioProcessorParameter*> (count)->getDefaultValue(), 0.2f, 1.0e-6f);
    EXPECT_EQ (count->getLabel(), juce::String());
    EXPECT_EQ (count->getCurrentValueAsText(), "8");
}

//==============================================================================
// A value set through the normalised interface (as a host does) is stored in
// display units, snapped to the parameter's grid.
struct NormalisedCase
{
    const char* id;
    float normalised;
    float expectedRaw;
};

class NormalisedToRaw : public ::testing::TestWithParam<NormalisedCase> {};

TEST_P (NormalisedToRaw, SnapsToTheGrid)
{
    const auto& c = GetParam();
    KryofalAudioProcessor processor;

    // Takes a normalised value, as a host would send it.
    param (processor, c.id).setValueNotifyingHost (c.normalised);
    EXPECT_NEAR (raw (processor, c.id), c.expectedRaw, 1.0e-4f) << c.id << " at " << c.normalised;
}

// Worked: THRESHOLD at 0.5 gives -60 + 60 × 0.5 = -30; GRAIN_COUNT at 0.51 gives 2 + 30 × 0.51 =
// 17.3, rounded to 17; LFO_SHAPE at 0.5 over three choices gives index 1; the switches read On
// from 0.5 up, so 0.7 is On and 0.3 is Off.
INSTANTIATE_TEST_SUITE_P (Layout, NormalisedToRaw, ::testing::Values (
    NormalisedCase { "LFO_RATE",    0.5f,   1.78f },   // 1.776 Hz on the skewed scale, snapped to 0.01
    NormalisedCase { "LFO_RATE",    0.0f,   0.01f },
    NormalisedCase { "LFO_RATE",    1.0f,  10.0f },
    NormalisedCase { "THRESHOLD",   0.5f, -30.0f },
    NormalisedCase { "THRESHOLD",   0.1234f, -52.6f }, // -52.596 dB lands on the nearest 0.1 dB
    NormalisedCase { "GRAIN_SIZE",  0.50037f, 525.0f }, // 525.35 ms to the nearest whole millisecond
    NormalisedCase { "GRAIN_COUNT", 0.0f,   2.0f },
    NormalisedCase { "GRAIN_COUNT", 0.51f, 17.0f },
    NormalisedCase { "GRAIN_COUNT", 1.0f,  32.0f },
    NormalisedCase { "MODE",        0.0f,   0.0f },
    NormalisedCase { "MODE",        1.0f,   1.0f },
    NormalisedCase { "LFO_SHAPE",   0.5f,   1.0f },
    NormalisedCase { "LFO_SHAPE",   1.0f,   2.0f },
    NormalisedCase { "FREEZE",      0.7f,   1.0f },
    NormalisedCase { "REVERSE",     0.3f,   0.0f }));

TEST (ParameterLayout, LfoRateDefaultSitsAtTheSkewedPosition)
{
    KryofalAudioProcessor processor;
    auto& rate = param (processor, "LFO_RATE");

    // The default of 0.5 Hz sits at about 0.2994 rather than the linear 0.049, because skew 0.4
    // stretches the low end.
    EXPECT_NEAR (rate.getDefaultValue(), 0.2994f, 5.0e-5f);
    // From 0 to 1 the skew inverts: 0.01 + 9.99 × 0.5^(1/0.4) = 0.01 + 9.99 × 0.1768 ≈ 1.776,
    // which snaps to 1.78.
    EXPECT_NEAR (rate.convertFrom0to1 (0.5f), 1.78f, 1.0e-5f);
}
