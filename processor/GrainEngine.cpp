#include "PluginProcessor.h"

#include "GrainKernels.h"

#include <type_traits>

static_assert (KryofalAudioProcessor::maxGrains <= GrainKernels::maxRunGrains, "every slot must fit a run");

//==============================================================================
// The sample stage. While frozen the recording stands still, so the grains
// can be rendered a run of samples at a time (between one grain start or end
// and the next) with the same result as sample by sample. While recording,
// a grain may read the sample just written, so that path goes one sample at
// a time.
void KryofalAudioProcessor::renderSamples (juce::AudioBuffer<float>& buffer, const BlockValues& block)
{
    if (isFrozen)
        renderFrozen (buffer, block);
    else
        renderRecording (buffer, block);
}

void KryofalAudioProcessor::renderFrozen (juce::AudioBuffer<float>& buffer, const BlockValues& block)
{
    // A share of the next splice search, done ahead of the grain start that
    // needs it.
    if (grainSizeSamples > 0)
        spliceSearch.formAhead (freezeBuffer, spliceSearchKey (block), block.numSamples,
                                juce::jmax (1, nextSpawnInterval - spawnCounter + 1));

    for (int t = 0; t < block.numSamples;)
    {
        if (spawnCounter < nextSpawnInterval)
            ++spawnCounter;
        else if (grainSizeSamples > 0) // a grain of no samples has nothing to play
            spawnGrain (block);

        // The run lasts while no grain is due to start; a grain may end only
        // in its last sample.
        int length = juce::jmin (block.numSamples - t, maxRunLength);

        if (nextSpawnInterval >= spawnCounter)
            length = juce::jmin (length, nextSpawnInterval - spawnCounter + 1);
        else
            length = 1;

        for (int k = 0; k < activeGrainCount; ++k)
            if (grains[(size_t) k].inUse)
                length = juce::jmin (length, grainSizeSamples - grains[(size_t) k].age);

        renderFrozenRun (buffer, t, length, block);

        // Every later sample of the run counted one more without a start.
        spawnCounter += length - 1;
        t += length;
    }
}

// Samples start .. start + length - 1 of a frozen block, in which the set of
// playing grains does not change.
void KryofalAudioProcessor::renderFrozenRun (juce::AudioBuffer<float>& buffer, int start, int length, const BlockValues& block)
{
    // A smoother at rest answers its target at every step. A moving one
    // steps in a local copy, which stays in registers: the stores to the
    // arrays would otherwise send each step through memory.
    const auto steps = [length] (auto& smoother, auto* values)
    {
        using Value = std::remove_pointer_t<decltype (values)>;

        if (smoother.isSmoothing())
        {
            auto local = smoother;

            for (int s = 0; s < length; ++s)
                values[s] = (Value) local.getNextValue();

            smoother = local;
        }
        else
        {
            std::fill (values, values + length, (Value) smoother.getTargetValue());
        }
    };

    steps (scanOffset, runShifts);
    steps (freezeFade, runFades);

    // The scan offset ramps to a new target (at most a grain length, at most
    // a second) over 15 ms, so over one run it moves by a few tens of
    // thousands of samples at most: the kernel relies on each read lying
    // within one ring's length of the run's first, less the run's own length.
    jassert (std::abs (runShifts[length - 1] - runShifts[0]) < freezeBuffer.getNumSamples() - 2 * maxRunLength);

    int playing[maxGrains];
    int numPlaying = 0;

    for (int k = 0; k < activeGrainCount; ++k)
        if (grains[(size_t) k].inUse)
            playing[numPlaying++] = k;

    GrainKernels::RunGrain runGrains[maxGrains];

    for (int p = 0; p < numPlaying; ++p)
    {
        const auto& grain = grains[(size_t) playing[p]];
        runGrains[p] = { grainWindow.getRawDataPointer() + grain.age, wrap (grain.startPosition + grain.jitter),
                         grain.phase, grain.rate };
    }

    GrainKernels::RunArgs run;
    run.grains = runGrains;
    run.numGrains = numPlaying;
    run.shifts = runShifts;
    run.fades = runFades;
    run.length = length;
    run.reverse = block.reverse;
    run.ringLength = freezeBuffer.getNumSamples();
    run.ring = freezeBuffer.getArrayOfReadPointers();
    run.frames = &freezeFrames;
    run.outputs = buffer.getArrayOfWritePointers();
    run.outputStart = start;
    run.numChannels = block.numChannels;
    run.workspace = runWorkspace.get();
    GrainKernels::renderFrozenRun (run);

    for (int p = 0; p < numPlaying; ++p)
        grains[(size_t) playing[p]].phase = runGrains[p].phase;

    // Age the grains; those that reach their length end in the run's last
    // sample and leave their splice template, in slot order.
    for (auto& grain : grains)
    {
        if (! grain.inUse)
            continue;

        grain.age += length;

        if (grain.age >= grainSizeSamples)
            endGrain (grain, block);
    }
}

//==============================================================================
// Not frozen: the input is recorded, and grains still playing after a release
// fade out over it. Recording happens before the grains are read, so a grain
// reading at the write position hears this very sample.
void KryofalAudioProcessor::renderRecording (juce::AudioBuffer<float>& buffer, const BlockValues& block)
{
    const int ringLength = freezeBuffer.getNumSamples();
    const int firstWritten = writePosition;
    bool anyPlaying = false;

    for (const auto& grain : grains)
        anyPlaying = anyPlaying || grain.inUse;

    for (int t = 0; t < block.numSamples; ++t)
    {
        const int shift = (int) scanOffset.getNextValue();

        if (anyPlaying)
            readGrainValues (shift, block);

        const float fade = freezeFade.getNextValue();
        const bool mixGrains = fade > 0.001f;

        for (int c = 0; c < block.numChannels; ++c)
        {
            auto* samples = buffer.getWritePointer (c);
            auto* ring = freezeBuffer.getWritePointer (c);
            const float input = samples[t];

            ring[writePosition] = input;

            if (! mixGrains)
                continue;

            float weightedSum = 0.0f;
            float gainSum = 0.0f;

            if (anyPlaying)
            {
                for (int k = 0; k < activeGrainCount; ++k)
                {
                    if (! grains[(size_t) k].inUse)
                        continue;

                    const float a = ring[grainIndexA[k]];
                    const float b = ring[grainIndexB[k]];
                    const float value = a + (b - a) * grainFrac[k];
                    weightedSum += value * grainGain[k];
                    gainSum += grainGain[k];
                }
            }

            const float grain = gainSum > 1.0e-6f ? weightedSum / gainSum : 0.0f;
            samples[t] = (1.0f - fade) * input + fade * grain;
        }

        if (anyPlaying)
            anyPlaying = advanceGrains (block);

        if (++writePosition == ringLength)
            writePosition = 0;
    }

    recordingChanged (firstWritten, block.numSamples);
}

//==============================================================================
// A new grain in the next slot in turn (cutting short whatever still plays
// there), placed where its first samples best continue the last finished
// grain, with its own read offset, playback rate and time to the next start.
// Exactly three draws, r1, r2, r3, in that order, even when DRIFT or DETUNE is
// 0, so that the sequence of draws never depends on the settings.
void KryofalAudioProcessor::spawnGrain (const BlockValues& block)
{
    auto& grain = grains[(size_t) nextGrainSlot];
    grain.inUse = true;
    grain.age = 0;

    int start = nominalGrainStart (block);

    if (spliceTemplateValid)
        start = wrap (start + spliceSearch.findOffset (freezeBuffer, spliceSearchKey (block), spliceTemplate));

    grain.startPosition = start;

    const float r1 = random.nextFloat();
    grain.jitter = (int) (r1 * ((float) grainSizeSamples * block.drift));
    grain.phase = 0.0f;

    const float r2 = random.nextFloat();
    grain.rate = 1.0f + (2.0f * r2 - 1.0f) * (block.detune / 1200.0f);

    spawnCounter = 0;
    nextGrainSlot = (nextGrainSlot + 1) % activeGrainCount;

    const float r3 = random.nextFloat();
    nextSpawnInterval = spawnInterval + (int) ((float) spawnInterval * (2.0f * r3 - 1.0f) * 0.3f);

    expectNextSpliceTemplate (block);
}

// Unless a setting changes, the next grain start comes nextSpawnInterval + 1
// samples after this one, no grain is cut short before it, and the template
// it searches with is the one left by the last grain to end before it (the
// highest slot of those ending in the same sample), or the present one if
// none ends. Where that grain will end is where its phase will be after its
// remaining samples, the very float additions the grain will make, so the
// template is known now, and the search can go through the candidates over
// the blocks before the start. If anything changes meanwhile, the start's
// template differs from this one and its search starts afresh.
void KryofalAudioProcessor::expectNextSpliceTemplate (const BlockValues& block)
{
    const int samplesToNextStart = nextSpawnInterval + 1;
    int lastToEnd = -1;
    int lastEndSample = -1;

    for (int k = 0; k < maxGrains; ++k)
    {
        const auto& grain = grains[(size_t) k];

        // A grain of age a ends in the (G - a)th sample from now, this one being the first.
        const int endSample = grainSizeSamples - grain.age - 1;

        if (grain.inUse && endSample < samplesToNextStart && endSample >= lastEndSample)
        {
            lastToEnd = k;
            lastEndSample = endSample;
        }
    }

    if (lastToEnd < 0)
    {
        if (spliceTemplateValid)
            spliceSearch.searchAhead (spliceTemplate);

        return;
    }

    auto ending = grains[(size_t) lastToEnd];

    for (int age = ending.age; age < grainSizeSamples; ++age)
        ending.phase += ending.rate;

    float expected[spliceTemplateLength];
    captureSpliceTemplate (ending, block, expected);
    spliceSearch.searchAhead (expected);
}

//==============================================================================
// Read positions, gains and fractions, once per sample for all channels. The
// jitter and the scan offset always move the read later in the ring; the
// direction is that of the current block, so a grain follows REVERSE at once.
void KryofalAudioProcessor::readGrainValues (int shift, const BlockValues& block)
{
    for (int k = 0; k < activeGrainCount; ++k)
    {
        const auto& grain = grains[(size_t) k];

        if (! grain.inUse)
            continue;

        const int i = (int) grain.phase;
        grainGain[k] = grainWindow.getUnchecked (grain.age);
        grainFrac[k] = grain.phase - (float) i;

        if (block.reverse)
        {
            grainIndexA[k] = wrap (grain.startPosition + grain.jitter - i + shift);
            grainIndexB[k] = wrap (grainIndexA[k] - 1);
        }
        else
        {
            grainIndexA[k] = wrap (grain.startPosition + grain.jitter + i + shift);
            grainIndexB[k] = wrap (grainIndexA[k] + 1);
        }
    }
}

// One sample older; returns whether any grain still plays.
bool KryofalAudioProcessor::advanceGrains (const BlockValues& block)
{
    bool anyPlaying = false;

    for (auto& grain : grains)
    {
        if (! grain.inUse)
            continue;

        ++grain.age;
        grain.phase += grain.rate;

        if (grain.age >= grainSizeSamples)
            endGrain (grain, block);
        else
            anyPlaying = true;
    }

    return anyPlaying;
}

void KryofalAudioProcessor::endGrain (Grain& grain, const BlockValues& block)
{
    captureSpliceTemplate (grain, block, spliceTemplate);
    spliceTemplateValid = true;
    grain.inUse = false;
}

// The 64 samples the grain read last, in its reading order, at its own
// positions (without its jitter and the scan offset): the next grain start is
// placed to continue them.
void KryofalAudioProcessor::captureSpliceTemplate (const Grain& grain, const BlockValues& block, float* destination)
{
    const int i = (int) grain.phase;

    if (block.reverse)
    {
        const int end = wrap (grain.startPosition - i);

        for (int j = 0; j < spliceTemplateLength; ++j)
            destination[j] = channelMean (wrap (end + spliceTemplateLength - j), block.numChannels);
    }
    else
    {
        const int end = wrap (grain.startPosition + i);

        for (int j = 0; j < spliceTemplateLength; ++j)
            destination[j] = channelMean (wrap (end - spliceTemplateLength + j), block.numChannels);
    }
}

//==============================================================================
// Only the channels the mixer was prepared for take part; extra channels of
// the host buffer pass untouched.
void KryofalAudioProcessor::mixDryWet (juce::AudioBuffer<float>& buffer, const BlockValues& block)
{
    dryWetMixer.setWetMixProportion (block.mix);
    dryWetMixer.mixWetSamples (juce::dsp::AudioBlock<float> (buffer)
                                   .getSubsetChannelBlock (0, (size_t) block.numChannels)
                                   .getSubBlock (0, (size_t) block.numSamples));
}

//==============================================================================
// Where a grain starts before the splice search moves it: forward it reads the
// last grain length recorded, reversed it starts at the newest sample.
int KryofalAudioProcessor::nominalGrainStart (const BlockValues& block) const
{
    return wrap (block.reverse ? writePosition - 1 : writePosition - grainSizeSamples);
}

// What the splice search's kept work depends on, built here alone: the
// search's place and shape, and the recording it reads, so that nothing formed
// from one recording is used with another.
SpliceSearch::Key KryofalAudioProcessor::spliceSearchKey (const BlockValues& block) const
{
    SpliceSearch::Key key;
    key.nominalStart = nominalGrainStart (block);
    key.grainSizeSamples = grainSizeSamples;
    key.numChannels = block.numChannels;
    key.ringLength = freezeBuffer.getNumSamples();
    key.reverse = block.reverse;
    key.recordingGeneration = recordingGeneration;
    return key;
}

// Whatever writes or resets the ring calls this, for the ring indices it
// wrote: the frames follow the ring, and the
// recording's generation moves on, so that a search keyed with an earlier
// generation is never taken for one over the present recording.
void KryofalAudioProcessor::recordingChanged (int first, int count) noexcept
{
    freezeFrames.update (freezeBuffer.getArrayOfReadPointers(), first, count);
    ++recordingGeneration;
}

// The samples of all channels at one ring index, added in channel order and
// divided by the channel count, in single precision.
float KryofalAudioProcessor::channelMean (int ringIndex, int numChannels) const
{
    float sum = 0.0f;

    for (int c = 0; c < numChannels; ++c)
        sum += freezeBuffer.getReadPointer (c)[ringIndex];

    return sum / (float) numChannels;
}

// A non-negative remainder: every ring index, before or after the start of the
// ring, lands in 0 .. length - 1.
int KryofalAudioProcessor::wrap (int index) const
{
    return GrainKernels::wrapIndex (index, freezeBuffer.getNumSamples());
}
