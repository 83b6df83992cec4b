#include "PluginProcessor.h"

void KryofalAudioProcessor::processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    // The engine is not in place yet: the input passes through untouched.
}
