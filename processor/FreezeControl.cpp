#include "PluginProcessor.h"

//==============================================================================
// One audio block: the block stage settles the parameters, the grain geometry,
// the freeze state, the drift LFO and the scan target; the sample stage then
// renders the grains and records, and the dry/wet mix ends the call.
void KryofalAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    juce::ScopedNoDenormals noDenormals;

    BlockValues block;
    block.numSamples = buffer.getNumSamples();
    block.numChannels = juce::jmin (buffer.getNumChannels(), freezeBuffer.getNumChannels());

    if (block.numSamples == 0)
        return;

    // Between releaseResources and the next prepareToPlay the recording has no
    // samples to wrap indices into; the input passes through untouched.
    if (freezeBuffer.getNumSamples() == 0)
        return;

    // A host that sends more samples than it announced in prepareToPlay would
    // overrun the dry/wet mixer's copy of the dry block; such a block is taken
    // in pieces of the announced size, each processed as a block of its own.
    if (preparedBlockSize > 0 && block.numSamples > preparedBlockSize)
    {
        for (int start = 0; start < block.numSamples; start += preparedBlockSize)
        {
            // Refers to the host's samples; up to 32 channels need no allocation.
            juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), buffer.getNumChannels(),
                                            start, juce::jmin (preparedBlockSize, block.numSamples - start));
            processBlock (piece, midiMessages);
        }

        return;
    }

    readBlockParameters (block);
    updateGrainGeometry (block);

    block.freezeRequest = computeFreezeRequest (buffer, block);

    const bool wasFrozen = isFrozen;
    advanceDriftLfo (block, wasFrozen);

    captureDrySignal (buffer, block);

    if (block.freezeRequest != isFrozen)
    {
        isFrozen = block.freezeRequest;

        if (isFrozen)
            engageFreeze (block);
        else
            releaseFreeze();
    }

    updateScanTarget (block);

    renderSamples (buffer, block);
    mixDryWet (buffer, block);
}

//==============================================================================
// Each parameter is read once per block with a single atomic load, so a value
// changed by the host or the editor mid-block takes effect in the next block.
void KryofalAudioProcessor::readBlockParameters (BlockValues& block) const
{
    block.mode = (int) parameterValues.mode.load();
    block.threshold = parameterValues.threshold.load();
    block.mix = parameterValues.mix.load() / 100.0f;
    block.grainSizeMs = parameterValues.grainSize.load();
    block.grainCount = (int) parameterValues.grainCount.load();
    block.reverse = parameterValues.reverse.load() > 0.5f;
    block.detune = parameterValues.detune.load();
}

//==============================================================================
// A new grain size or count takes effect at once, frozen or not: grains that
// are already longer than the new length, or sit in slots no longer in use,
// stop without leaving a splice template; the others play on with the new
// window. The spawn counter keeps counting.
void KryofalAudioProcessor::updateGrainGeometry (const BlockValues& block)
{
    // Exact comparison on purpose: any change of the stored value, however
    // small, recomputes the geometry (and a NaN always does).
    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wfloat-equal")
    const bool sizeChanged = block.grainSizeMs != lastGrainSizeMs;
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE

    if (! sizeChanged && block.grainCount == lastGrainCount)
        return;

    applyGrainGeometry (block.grainSizeMs, block.grainCount, currentSampleRate, true);
    nextSpawnInterval = spawnInterval;

    for (int k = 0; k < maxGrains; ++k)
    {
        auto& grain = grains[(size_t) k];

        if ((grain.inUse && grain.age >= grainSizeSamples) || k >= block.grainCount)
            grain.inUse = false;
    }

    if (nextGrainSlot >= block.grainCount)
        nextGrainSlot = 0;
}

//==============================================================================
bool KryofalAudioProcessor::computeFreezeRequest (const juce::AudioBuffer<float>& buffer, const BlockValues& block)
{
    if (block.mode == 0)
        return parameterValues.freeze.load() > 0.5f;

    return measureThresholdLatch (buffer, block);
}

// The short-term level of the input (all channels share one ring of the last
// 20 ms of squares), with 3 dB of hysteresis: freeze below the threshold, let
// go only above threshold + 3 dB.
bool KryofalAudioProcessor::measureThresholdLatch (const juce::AudioBuffer<float>& buffer, const BlockValues& block)
{
    float meanSquare = 0.0f;

    // Below 50 Hz the ring would have no entries. It then reads as silence
    // rather than dividing by its length of zero.
    if (levelRingLength > 0)
    {
        auto* ring = levelRing.getRawDataPointer();

        for (int c = 0; c < block.numChannels; ++c)
        {
            const auto* input = buffer.getReadPointer (c);

            for (int i = 0; i < block.numSamples; ++i)
            {
                ring[levelRingIndex] = input[i] * input[i];

                if (++levelRingIndex == levelRingLength)
                    levelRingIndex = 0;
            }
        }

        // Summed in index order, in single precision: the latch decision at
        // exactly the threshold depends on it.
        float sum = 0.0f;

        for (int k = 0; k < levelRingLength; ++k)
            sum += ring[k];

        meanSquare = sum / (float) levelRingLength;
    }

    const float levelDb = 20.0f * std::log10 (std::sqrt (meanSquare) + 1.0e-6f);

    if (thresholdLatch == 0 && levelDb < block.threshold)
        thresholdLatch = 1;
    else if (thresholdLatch == 1 && levelDb > block.threshold + 3.0f)
        thresholdLatch = 0;

    return thresholdLatch == 1;
}

//==============================================================================
// The LFO sweeps the grains' read position while frozen. It moves once per
// block, by the block's duration, and only in blocks that start frozen, so it
// takes effect from the block after an engage and resumes its phase from the
// last freeze.
void KryofalAudioProcessor::advanceDriftLfo (BlockValues& block, bool wasFrozen)
{
    block.drift = parameterValues.drift.load() / 100.0f;
    block.lfoRate = parameterValues.lfoRate.load();
    block.lfoDepth = parameterValues.lfoDepth.load() / 100.0f;
    block.lfoShape = (int) parameterValues.lfoShape.load();

    if (! wasFrozen)
    {
        lfoValue = 0.0f;
        return;
    }

    if (block.lfoDepth <= 0.0f)
        return;

    lfoPhase += (float) block.numSamples * block.lfoRate / (float) currentSampleRate;

    // One wrap and one draw per block at most, whatever the shape and however
    // many cycles the block spans.
    if (lfoPhase >= 1.0f)
    {
        lfoPhase -= std::floor (lfoPhase);
        lfoRandomValue = 2.0f * random.nextFloat() - 1.0f;
    }

    switch (block.lfoShape)
    {
        case 0:  lfoValue = std::sin (6.2831855f * lfoPhase); break;
        case 1:  lfoValue = std::abs (lfoPhase - 0.5f) * 4.0f - 1.0f; break;
        case 2:  lfoValue = lfoRandomValue; break;
        default: lfoValue = 0.0f; break;
    }
}

//==============================================================================
// The mixer keeps the block as it arrived, for the dry/wet mix at the end.
// Only the channels it was prepared for are handed over: a host buffer with
// more channels than that leaves the extra ones untouched.
void KryofalAudioProcessor::captureDrySignal (juce::AudioBuffer<float>& buffer, const BlockValues& block)
{
    const auto dry = juce::dsp::AudioBlock<float> (buffer)
                         .getSubsetChannelBlock (0, (size_t) block.numChannels)
                         .getSubBlock (0, (size_t) block.numSamples);

    dryWetMixer.pushDrySamples (dry);
}

//==============================================================================
// Recording stops from the first sample of this block. The crossfade starts
// from 0 (cutting short a release still fading out) and the first grain starts
// at once on the newest recorded audio, with no splice search: there is no
// finished grain to match yet.
void KryofalAudioProcessor::engageFreeze (const BlockValues& block)
{
    freezeFade.reset (currentSampleRate, 0.05);
    freezeFade.setTargetValue (1.0f);

    spliceTemplateValid = false;
    scanBase = random.nextFloat();

    // At sample rates so low that the grain has no samples there is nothing to
    // play and no window entry to read: no grain starts.
    if (grainSizeSamples > 0)
    {
        auto& first = grains[0];
        first.inUse = true;
        first.age = 0;
        first.startPosition = wrap (block.reverse ? writePosition - 1 : writePosition - grainSizeSamples);
        first.jitter = 0;
        first.rate = 1.0f;
        first.phase = 0.0f;
    }
    else
    {
        grains[0].inUse = false;
    }

    for (int k = 1; k < maxGrains; ++k)
        grains[(size_t) k].inUse = false;

    nextSpawnInterval = spawnInterval;
    nextGrainSlot = 1;
    spawnCounter = 0;
    releasing = false;
}

// Recording resumes from the first sample of this block; the grains that play
// go on to their ends while the texture fades out over one grain length plus
// 50 ms, starting from full level (cutting short an engage still fading in).
void KryofalAudioProcessor::releaseFreeze()
{
    releasing = true;

    const float grainSeconds = (float) grainSizeSamples / (float) currentSampleRate;
    freezeFade.reset (currentSampleRate, (double) grainSeconds + 0.05);
    freezeFade.setTargetValue (0.0f);
}

//==============================================================================
// Where the grains read, later than their nominal start by up to one grain
// length times DRIFT: a random base drawn at each engage, swept by the LFO.
void KryofalAudioProcessor::updateScanTarget (const BlockValues& block)
{
    const float position = juce::jlimit (0.0f, 1.0f, block.lfoDepth * lfoValue + scanBase);
    scanOffset.setTargetValue ((float) grainSizeSamples * block.drift * position);
}
