#include "StateTestSupport.h"

#include <gtest/gtest.h>

#include <limits>

using namespace StateTest;

namespace
{
    // LFO_RATE is skewed: before its first change it holds its default sent to
    // the normalised range and back in float arithmetic, unsnapped, which may
    // end one float step below 0.5 depending on the platform's maths library.
    juce::String freshLfoRateText (KryofalAudioProcessor& processor)
    {
        const auto& range = parameter (processor, "LFO_RATE").getNormalisableRange();
        const auto there = range.convertTo0to1 (0.5f);
        return juce::var ((double) range.convertFrom0to1 (there)).toString();
    }

    std::string freshText (const juce::String& lfoRateText)
    {
        return std::string (xmlHeader)
             + "<Parameters>"
               "<PARAM id=\"DETUNE\" value=\"5.0\"/>"
               "<PARAM id=\"DRIFT\" value=\"0.0\"/>"
               "<PARAM id=\"FREEZE\" value=\"0.0\"/>"
               "<PARAM id=\"GRAIN_COUNT\" value=\"8.0\"/>"
               "<PARAM id=\"GRAIN_SIZE\" value=\"400.0\"/>"
               "<PARAM id=\"LFO_DEPTH\" value=\"50.0\"/>"
               "<PARAM id=\"LFO_RATE\" value=\"" + lfoRateText.toStdString() + "\"/>"
               "<PARAM id=\"LFO_SHAPE\" value=\"0.0\"/>"
               "<PARAM id=\"MIX\" value=\"100.0\"/>"
               "<PARAM id=\"MODE\" value=\"0.0\"/>"
               "<PARAM id=\"REVERSE\" value=\"0.0\"/>"
               "<PARAM id=\"THRESHOLD\" value=\"-40.0\"/>"
               "</Parameters>";
    }

    // Every parameter away from its default, each on its grid.
    void setEveryParameter (KryofalAudioProcessor& processor)
    {
        setValue (processor, "FREEZE", 1.0f);
        setValue (processor, "THRESHOLD", -23.7f);
        setValue (processor, "MODE", 1.0f);
        setValue (processor, "DRIFT", 12.3f);
        setValue (processor, "MIX", 64.5f);
        setValue (processor, "GRAIN_SIZE", 137.0f);
        setValue (processor, "GRAIN_COUNT", 17.0f);
        setValue (processor, "LFO_RATE", 3.21f);
        setValue (processor, "LFO_DEPTH", 0.1f);
        setValue (processor, "LFO_SHAPE", 2.0f);
        setValue (processor, "REVERSE", 1.0f);
        setValue (processor, "DETUNE", 49.9f);
    }
}

//==============================================================================
TEST (StoredStateLayout, AFreshInstanceWritesTheFramedOneLineXmlOfItsDefaults)
{
    KryofalAudioProcessor processor;
    const auto bytes = save (processor);

    ASSERT_GT (bytes.size(), 9u);
    EXPECT_EQ (bytes.substr (0, 4), "VC2!");
    EXPECT_EQ (readLittleEndian32 (bytes.data()), 0x21324356u);
    EXPECT_EQ (readLittleEndian32 (bytes.data(), 4), (uint32_t) bytes.size() - 9);
    EXPECT_EQ (bytes.back(), '\0');
    EXPECT_EQ (textOf (bytes).find ('\0'), std::string::npos);
    EXPECT_EQ (textOf (bytes), freshText (freshLfoRateText (processor)));
}

TEST (StoredStateLayout, AFreshLfoRateIsWithinAFewFloatStepsOfItsDefault)
{
    KryofalAudioProcessor processor;
    const auto written = freshLfoRateText (processor).getDoubleValue();

    // Written as the float it is, widened: no digits beyond what the float holds.
    EXPECT_EQ ((double) (float) written, written);
    EXPECT_LE (std::abs (written - 0.5), 3.0 * std::numeric_limits<float>::epsilon() * 0.5);
    EXPECT_LE (written, 0.5);
}

// Once moved, LFO_RATE holds the grid value nearest 0.5, start plus 49 steps
// in float arithmetic, which may itself be a float step off 0.5; the save
// writes exactly the value the engine reads.
TEST (StoredStateLayout, LfoRateMovedToOneHalfIsWrittenAsTheGridValueItHolds)
{
    KryofalAudioProcessor processor;
    setValue (processor, "LFO_RATE", 3.0f);
    save (processor);

    setValue (processor, "LFO_RATE", 0.5f);
    const auto held = value (processor, "LFO_RATE");
    EXPECT_LE (std::abs (held - 0.5f), std::numeric_limits<float>::epsilon() * 0.5f);
    EXPECT_EQ (textOf (save (processor)), freshText (juce::var ((double) held).toString()));
}

// A value already in the tree is only rewritten when it differs from the
// parameter by more than the framework's float tolerance. Moving the fresh
// LFO_RATE to 0.5 moves it by less than that, so the fresh text stays; a
// restore reads it back to the same grid value.
TEST (StoredStateLayout, LfoRateMovedToOneHalfFromFreshKeepsTheFreshText)
{
    KryofalAudioProcessor processor;
    const auto freshValueText = freshLfoRateText (processor);
    setValue (processor, "LFO_RATE", 0.5f);
    const auto held = value (processor, "LFO_RATE");

    const auto text = textOf (save (processor));
    EXPECT_NE (text.find ("id=\"LFO_RATE\" value=\"" + freshValueText.toStdString() + "\""), std::string::npos);
    EXPECT_TRUE (juce::approximatelyEqual ((float) freshValueText.getDoubleValue(), held));

    KryofalAudioProcessor restored;
    setValue (restored, "LFO_RATE", 3.0f);
    restore (restored, frame (text));
    EXPECT_EQ (value (restored, "LFO_RATE"), held);
}

TEST (StoredStateLayout, SavingTwiceWithoutAChangeGivesIdenticalBytes)
{
    KryofalAudioProcessor fresh;
    EXPECT_EQ (save (fresh), save (fresh));

    KryofalAudioProcessor changed;
    setEveryParameter (changed);
    EXPECT_EQ (save (changed), save (changed));
}

TEST (StoredStateLayout, ChangedValuesAreWrittenInDisplayUnitsInTheSameOrder)
{
    KryofalAudioProcessor processor;
    setEveryParameter (processor);

    EXPECT_EQ (textOf (save (processor)),
               std::string (xmlHeader)
             + "<Parameters>"
               "<PARAM id=\"DETUNE\" value=\"49.90000152587891\"/>"
               "<PARAM id=\"DRIFT\" value=\"12.30000019073486\"/>"
               "<PARAM id=\"FREEZE\" value=\"1.0\"/>"
               "<PARAM id=\"GRAIN_COUNT\" value=\"17.0\"/>"
               "<PARAM id=\"GRAIN_SIZE\" value=\"137.0\"/>"
               "<PARAM id=\"LFO_DEPTH\" value=\"0.1000000014901161\"/>"
               "<PARAM id=\"LFO_RATE\" value=\"3.209999799728394\"/>"
               "<PARAM id=\"LFO_SHAPE\" value=\"2.0\"/>"
               "<PARAM id=\"MIX\" value=\"64.5\"/>"
               "<PARAM id=\"MODE\" value=\"1.0\"/>"
               "<PARAM id=\"REVERSE\" value=\"1.0\"/>"
               "<PARAM id=\"THRESHOLD\" value=\"-23.70000076293945\"/>"
               "</Parameters>");
}

//==============================================================================
// Save, restore into a fresh instance, save again: a host's project must come
// back bit for bit, whether the saving instance was fresh or fully changed.
class StoredStateRoundTrip : public ::testing::TestWithParam<bool> {};

TEST_P (StoredStateRoundTrip, RestoringIntoAFreshInstanceGivesTheSameValuesAndBytes)
{
    KryofalAudioProcessor original;

    if (GetParam())
        setEveryParameter (original);

    const auto saved = save (original);

    KryofalAudioProcessor restored;
    restore (restored, saved);

    for (auto* id : parameterIds)
        EXPECT_EQ (value (restored, id), value (original, id)) << id;

    EXPECT_EQ (save (restored), saved);
}

INSTANTIATE_TEST_SUITE_P (FreshOrChanged, StoredStateRoundTrip, ::testing::Bool(),
                          [] (const auto& caseInfo) { return caseInfo.param ? "EveryParameterChanged" : "Fresh"; });
