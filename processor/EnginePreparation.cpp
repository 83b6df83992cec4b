#include "PluginProcessor.h"

void KryofalAudioProcessor::prepareToPlay (double sampleRate, int)
{
    currentSampleRate = sampleRate;
}

void KryofalAudioProcessor::releaseResources()
{
}
