/*
 * Checks the fixed answers a new processor gives a host: its name, no tail, MIDI, bypass parameter
 * or latency, and single precision only. It also checks one program whose name and index no call
 * changes, one stereo input and output bus that still accepts a mono layout, and parameters held
 * per instance.
 */
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

TEST (ProcessorAnswers, NameTailMidiAndEditor)
{
    KryofalAudioProcessor processor;

    EXPECT_EQ (processor.getName(), "Kryofal");
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_FALSE (processor.supportsDoublePrecisionProcessing());
    EXPECT_EQ (processor.getBypassParameter(), nullptr);
    EXPECT_EQ (processor.getLatencySamples(), 0);
}

TEST (ProcessorAnswers, OneProgramWithAnEmptyNameThatNothingChanges)
{
    KryofalAudioProcessor processor;

    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);

    // Indices 1 and -1 lie outside the single program, yet they still give an empty name rather
    // than failing.
    for (int index : { 0, 1, -1 })
        EXPECT_EQ (processor.getProgramName (index), juce::String()) << index;

    // Program 5 does not exist, and the current program is expected to stay 0.
    processor.setCurrentProgram (5);
    EXPECT_EQ (processor.getCurrentProgram(), 0);

    processor.changeProgramName (0, "Renamed");
    EXPECT_EQ (processor.getProgramName (0), juce::String());
}

TEST (ProcessorAnswers, OneStereoInputAndOutputAndAnyLayoutAccepted)
{
    KryofalAudioProcessor processor;

    ASSERT_EQ (processor.getBusCount (true), 1);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getBus (true, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (processor.getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE (processor.getBus (true, 0)->isEnabledByDefault());

    juce::AudioProcessor::BusesLayout mono;
    mono.inputBuses.add (juce::AudioChannelSet::mono());
    mono.outputBuses.add (juce::AudioChannelSet::mono());
    EXPECT_TRUE (processor.checkBusesLayoutSupported (mono));
}

TEST (ProcessorAnswers, TwoInstancesShareNothing)
{
    KryofalAudioProcessor first, second;

    // The normalised value 0.25 is expected to read back as a raw MIX of 25.
    first.parameters.getParameter ("MIX")->setValueNotifyingHost (0.25f);

    EXPECT_FLOAT_EQ (first.parameters.getRawParameterValue ("MIX")->load(), 25.0f);
    // The second instance keeps MIX at 100, so the two instances share no parameter state.
    EXPECT_FLOAT_EQ (second.parameters.getRawParameterValue ("MIX")->load(), 100.0f);
}
