#include "PluginProcessor.h"

//==============================================================================
// Sizes, clears and resets every part of the engine. All storage processBlock
// uses is sized here (the window table and the splice search's working space
// for the longest grain), so that a change of grain size or count while
// playing only rewrites entries.
void KryofalAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    const auto numOutputChannels = getTotalNumOutputChannels();

    currentSampleRate = sampleRate;

    // Storage stays in place when the channel count is unchanged; the recording
    // is discarded either way.
    freezeBuffer.setSize (numOutputChannels, freezeBufferLength);
    freezeBuffer.clear();
    freezeFrames.setSize (numOutputChannels, freezeBufferLength);
    recordingChanged (0, 0);    // the frames start as silent as the ring: nothing to copy

    writePosition = 0;
    isFrozen = false;

    freezeFade.reset (sampleRate, 0.05);
    freezeFade.setCurrentAndTargetValue (0.0f);

    preparedBlockSize = maximumExpectedSamplesPerBlock;
    dryWetMixer.prepare ({ sampleRate, (juce::uint32) maximumExpectedSamplesPerBlock, (juce::uint32) numOutputChannels });
    dryWetMixer.reset();

    levelRingLength = (int) (sampleRate * 0.02);
    levelRing.resize (juce::jmax (0, levelRingLength));
    levelRing.fill (0.0f);
    levelRingIndex = 0;
    thresholdLatch = 0;

    maxGrainSamples = (int) sampleRate;
    grainWindow.resize (juce::jmax (0, maxGrainSamples));

    applyGrainGeometry (parameterValues.grainSize.load(),
                        (int) parameterValues.grainCount.load(),
                        sampleRate,
                        false);

    resetGrains();

    nextSpawnInterval = spawnInterval;
    spawnCounter = 0;
    nextGrainSlot = 0;
    releasing = false;

    std::fill (std::begin (spliceTemplate), std::end (spliceTemplate), 0.0f);
    spliceTemplateValid = false;

    scanBase = 0.0f;
    scanOffset.reset (sampleRate, 0.015);
    scanOffset.setCurrentAndTargetValue (0.0f);

    lfoPhase = 0.0f;
    lfoValue = 0.0f;
    lfoRandomValue = 0.0f;

    // The splice search's working space, for the longest grain there can be.
    spliceSearch.prepare (juce::jmax (maxGrainSamples, grainSizeSamples));
}

//==============================================================================
// Gives back the recording and ends any freeze at once. The rest of the engine
// keeps the values the last block left it with; the next prepareToPlay resets
// them.
void KryofalAudioProcessor::releaseResources()
{
    freezeBuffer.setSize (0, 0);
    freezeFrames.setSize (0, 0);
    recordingChanged (0, 0);

    resetGrains();

    freezeFade.setCurrentAndTargetValue (0.0f);

    isFrozen = false;
    releasing = false;

    std::fill (std::begin (spliceTemplate), std::end (spliceTemplate), 0.0f);
    spliceTemplateValid = false;
}

//==============================================================================
// The grain length, the nominal spawn interval and the periodic Hann window
// for that length. The length and the window are computed in double precision
// and truncated or rounded to the stored types exactly as written, because the
// recorded output depends on them sample for sample.
void KryofalAudioProcessor::applyGrainGeometry (float grainSizeMs, int grainCount, double sampleRate, bool limitToMaxGrain)
{
    grainSizeSamples = (int) ((double) grainSizeMs * sampleRate / 1000.0);

    if (limitToMaxGrain)
        grainSizeSamples = juce::jmin (grainSizeSamples, maxGrainSamples);

    spawnInterval = grainSizeSamples / grainCount;

    auto* window = grainWindow.getRawDataPointer();

    for (int j = 0; j < grainSizeSamples; ++j)
    {
        const double position = (double) j / (double) grainSizeSamples;
        window[j] = (float) (0.5 * (1.0 - std::cos (position * juce::MathConstants<double>::twoPi)));
    }

    activeGrainCount = grainCount;
    lastGrainCount = grainCount;
    lastGrainSizeMs = grainSizeMs;
}

void KryofalAudioProcessor::resetGrains()
{
    for (auto& grain : grains)
        grain = Grain();
}
