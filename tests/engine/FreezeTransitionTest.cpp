/*
 * Each test prepares a processor through the EngineTest helpers, records input for a while, flips
 * FREEZE between blocks with setParameter and then inspects engine state through
 * KryofalEngineProbe: grain slots, the freezeFade smoother, the write position, LFO state and the
 * scan offset. A FREEZE change takes effect in the next processed block, so every check follows a
 * process call. Expected fade values come from a juce::SmoothedValue built to match the
 * crossfade's ramp. Later tests check the drift LFO across long blocks and that an empty block
 * leaves all state as it was.
 */
#include "EngineProbe.h"

#include <gtest/gtest.h>

// Engaging a freeze stops the recording and fades the grains in over 50 ms
// from wherever a release had left the crossfade; releasing resumes the
// recording at once and fades the grains out over one grain length plus
// 50 ms from full level, with no new grain starting.

namespace
{
    // Ramp lengths in these tests are seconds times this rate: 50 ms is 2,205 steps, and a 400 ms
    // grain plus 50 ms is 17,640 + 2,205 = 19,845 steps.
    constexpr double sampleRate = 44100.0;

    // Scans every one of the maxGrains slots, not just those GRAIN_COUNT allows, so a stray grain
    // in any slot is counted.
    int numActiveGrains (KryofalEngineProbe& probe)
    {
        int count = 0;

        for (int k = 0; k < KryofalAudioProcessor::maxGrains; ++k)
            count += probe.grain (k).inUse ? 1 : 0;

        return count;
    }

    // The crossfade's steps as the framework's linear smoother takes them.
    juce::SmoothedValue<float> fadeFrom (float start, double seconds, float target)
    {
        juce::SmoothedValue<float> fade;
        // The value is set before reset because reset snaps the current value to the target;
        // setting it first keeps the start, and setTargetValue then begins a linear ramp of
        // seconds × 44,100 steps. From 0 over 0.05 s, the first getNextValue is 1/2205.
        fade.setCurrentAndTargetValue (start);
        fade.reset (sampleRate, seconds);
        fade.setTargetValue (target);
        return fade;
    }
}

TEST (Engage, FirstSampleIsTheInputFadedByOneStep)
{
    auto processor = EngineTest::makePrepared (sampleRate, 512);
    // One second of input fills the recording first; run returns the index of the next input
    // sample, so the following block continues the same signal.
    const int next = EngineTest::run (*processor, 0, 44100, 512, EngineTest::toneAndNoise);
    EngineTest::setParameter (*processor, "FREEZE", 1.0f);

    // The engage grain's window is 0 at age 0, so the texture is silent there.
    auto block = EngineTest::makeBlock (2, next, 1, EngineTest::toneAndNoise);
    // The sample is read before processing because the block is processed in place.
    const float input = block.getSample (0, 0);
    EngineTest::process (*processor, block);

    auto fade = fadeFrom (0.0f, 0.05, 1.0f);
    const float f = fade.getNextValue();
    // With the texture silent, the output is the input scaled by one minus the first fade step, 1
    // − 1/2205.
    EXPECT_EQ (block.getSample (0, 0), (1.0f - f) * input + f * 0.0f);
    EXPECT_TRUE (KryofalEngineProbe (*processor).isFrozen());
}

TEST (Engage, FirstGrainStartsOnTheNewestRecording)
{
    for (const bool reverse : { false, true })
    {
        // Both parameters are set at preparation, so the freeze engages in the very first block,
        // before anything is recorded.
        auto processor = EngineTest::makePrepared (sampleRate, 512, 2, 1, { { "REVERSE", reverse ? 1.0f : 0.0f },
                                                                             { "FREEZE", 1.0f } });
        KryofalEngineProbe probe (*processor);

        // Frozen in the very first block: the write position is still 0.
        auto block = EngineTest::constantBlock (2, 1, 0.1f);
        EngineTest::process (*processor, block);

        const auto& first = probe.grain (0);
        EXPECT_TRUE (first.inUse);
        // Both starts count back from write position 0 in the 384,000-sample ring: reverse starts
        // at the newest slot, 383,999; forward starts one grain length of 17,640 earlier, at
        // 366,360.
        EXPECT_EQ (first.startPosition, reverse ? 383999 : 366360) << (reverse ? "reverse" : "forward");
        EXPECT_EQ (first.jitter, 0);
        EXPECT_EQ (first.rate, 1.0f);
        // Age 1 because the one-sample block advanced the new grain once; the next start goes to
        // slot 1.
        EXPECT_EQ (first.age, 1);
        EXPECT_EQ (probe.nextGrainSlot(), 1);
        EXPECT_EQ (numActiveGrains (probe), 1);
        EXPECT_EQ (probe.writePosition(), 0);
    }
}

TEST (Engage, HeldOverManyBlocksEngagesOnce)
{
    auto processor = EngineTest::makePrepared (sampleRate, 512);
    KryofalEngineProbe probe (*processor);
    int next = EngineTest::run (*processor, 0, 10000, 512, EngineTest::toneAndNoise);

    EngineTest::setParameter (*processor, "FREEZE", 1.0f);
    next = EngineTest::run (*processor, next, 512, 512, EngineTest::toneAndNoise);
    // Captured after the engage block. If a held FREEZE re-engaged, the scan base would be picked
    // again and the write position would no longer stay fixed.
    const float scanBase = probe.scanBase();
    const int writePosition = probe.writePosition();

    EngineTest::run (*processor, next, 30000, 512, EngineTest::toneAndNoise);

    EXPECT_EQ (probe.scanBase(), scanBase);
    EXPECT_EQ (probe.writePosition(), writePosition);
    // 30,000 samples is far past the 2,205-step fade-in, so the fade has settled at 1.
    EXPECT_EQ (probe.freezeFade().getCurrentValue(), 1.0f);
}

TEST (Release, TwentyMillisecondsAfterAnEngageLiftsTheFadeThenLowersIt)
{
    // A block of 441 is 10 ms, so the 882 samples below are 20 ms, and the fade has reached
    // 882/2205 = 0.4.
    auto processor = EngineTest::makePrepared (sampleRate, 441);
    KryofalEngineProbe probe (*processor);
    int next = EngineTest::run (*processor, 0, 44100, 441, EngineTest::toneAndNoise);

    EngineTest::setParameter (*processor, "FREEZE", 1.0f);
    next = EngineTest::run (*processor, next, 882, 441, EngineTest::toneAndNoise);
    EXPECT_NEAR (probe.freezeFade().getCurrentValue(), 0.4f, 1.0e-4f);

    EngineTest::setParameter (*processor, "FREEZE", 0.0f);
    // Taken while frozen. The one-sample block after release must advance it by exactly one.
    const int writePosition = probe.writePosition();
    next = EngineTest::run (*processor, next, 1, 1, EngineTest::toneAndNoise);

    // One grain length (17,640 samples) plus 50 ms, from 1.
    auto fade = fadeFrom (1.0f, (double) (17640.0f / 44100.0f) + 0.05, 0.0f);
    // The release ramp is 19,845 steps and starts from 1 rather than from the 0.4 reached, which
    // is why the fade first goes up.
    EXPECT_EQ (KryofalEngineProbe::rampSteps (probe.freezeFade()), 19845);
    EXPECT_EQ (probe.freezeFade().getCurrentValue(), fade.getNextValue());
    EXPECT_EQ (probe.freezeFade().getTargetValue(), 0.0f);
    EXPECT_TRUE (probe.releasing());
    EXPECT_FALSE (probe.isFrozen());
    EXPECT_EQ (probe.writePosition(), writePosition + 1) << "recording resumes at once";
    EXPECT_TRUE (probe.grain (0).inUse) << "the grains play on";
}

TEST (Engage, HundredMillisecondsAfterAReleaseDropsTheFadeToZero)
{
    auto processor = EngineTest::makePrepared (sampleRate, 441);
    KryofalEngineProbe probe (*processor);
    int next = EngineTest::run (*processor, 0, 44100, 441, EngineTest::toneAndNoise);

    EngineTest::setParameter (*processor, "FREEZE", 1.0f);
    next = EngineTest::run (*processor, next, 44100, 441, EngineTest::toneAndNoise);
    ASSERT_GT (numActiveGrains (probe), 1);

    EngineTest::setParameter (*processor, "FREEZE", 0.0f);
    next = EngineTest::run (*processor, next, 4410, 441, EngineTest::toneAndNoise);
    // 4,410 samples into the 19,845-step release from 1 leaves about 1 − 4410/19845 ≈ 0.778.
    EXPECT_NEAR (probe.freezeFade().getCurrentValue(), 1.0f - 4410.0f / 19845.0f, 1.0e-3f);

    EngineTest::setParameter (*processor, "FREEZE", 1.0f);
    // Re-engaging drops the fade to 0 and starts the 2,205-step ramp. The grains left over from
    // before are cleared, so only the new engage grain in slot 0 remains.
    EngineTest::run (*processor, next, 1, 1, EngineTest::toneAndNoise);

    auto fade = fadeFrom (0.0f, 0.05, 1.0f);
    EXPECT_EQ (KryofalEngineProbe::rampSteps (probe.freezeFade()), 2205);
    EXPECT_EQ (probe.freezeFade().getCurrentValue(), fade.getNextValue());
    EXPECT_TRUE (probe.isFrozen());
    EXPECT_FALSE (probe.releasing());
    EXPECT_EQ (numActiveGrains (probe), 1);
    EXPECT_TRUE (probe.grain (0).inUse);
    EXPECT_EQ (probe.grain (0).age, 1);
}

TEST (Release, StartsNoGrainAndGivesTheInputBackOnceFaded)
{
    // Sixteen grains allow many slots to play, so a grain starting in any of them during release
    // would show up.
    auto processor = EngineTest::makePrepared (sampleRate, 512, 2, 1, { { "GRAIN_COUNT", 16.0f } });
    KryofalEngineProbe probe (*processor);
    int next = EngineTest::run (*processor, 0, 44100, 512, EngineTest::toneAndNoise);

    EngineTest::setParameter (*processor, "FREEZE", 1.0f);
    next = EngineTest::run (*processor, next, 44100, 512, EngineTest::toneAndNoise);
    EngineTest::setParameter (*processor, "FREEZE", 0.0f);

    bool sawFadedBlock = false;

    for (int b = 0; b < 60; ++b)
    {
        // A snapshot of each slot before the block, so that starts and restarts during the block
        // can be told apart.
        bool wasPlaying[KryofalAudioProcessor::maxGrains];
        int ages[KryofalAudioProcessor::maxGrains];

        for (int k = 0; k < KryofalAudioProcessor::maxGrains; ++k)
        {
            wasPlaying[k] = probe.grain (k).inUse;
            ages[k] = probe.grain (k).age;
        }

        // Decided before processing: the fade was already at or below 0.001 before this block
        // began. Block 0 is excluded because it is the release block itself.
        const bool faded = b > 0 && probe.freezeFade().getCurrentValue() <= 0.001f;
        auto block = EngineTest::makeBlock (2, next, 512, EngineTest::toneAndNoise);
        // A copy of the unprocessed input, since processing overwrites the block.
        const juce::AudioBuffer<float> input (block);
        EngineTest::process (*processor, block);
        next += 512;

        for (int k = 0; k < KryofalAudioProcessor::maxGrains; ++k)
        {
            // A slot that was idle before the block must still be idle: no grain starts during
            // release.
            ASSERT_FALSE (probe.grain (k).inUse && ! wasPlaying[k]) << "slot " << k << " started in block " << b;

            if (probe.grain (k).inUse)
            {
                // Each grain still playing advanced exactly one block, so none was restarted in
                // place.
                ASSERT_EQ (probe.grain (k).age, ages[k] + 512);
            }
        }

        if (faded)
        {
            sawFadedBlock = true;

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i)
                    ASSERT_EQ (block.getSample (c, i), input.getSample (c, i)) << "block " << b << ", sample " << i;
        }
    }

    EXPECT_TRUE (sawFadedBlock);
    EXPECT_EQ (numActiveGrains (probe), 0);
    // Releasing stays true even after every grain has ended and the output equals the input.
    EXPECT_TRUE (probe.releasing()) << "releasing lasts until the next engage";
}

//==============================================================================
TEST (DriftLfo, TenHertzWithLongBlocksWrapsOncePerBlock)
{
    // 8,192 samples at 10 Hz and 44.1 kHz are 8192 × 10 / 44100 ≈ 1.8576 cycles per block.
    auto processor = EngineTest::makePrepared (sampleRate, 8192, 2, 1, { { "LFO_RATE", 10.0f }, { "LFO_SHAPE", 2.0f },
                                                                          { "DRIFT", 50.0f } });
    KryofalEngineProbe probe (*processor);
    int next = EngineTest::run (*processor, 0, 8192, 8192, EngineTest::toneAndNoise);

    // The engage block: the LFO does not move yet and reads 0.
    EngineTest::setParameter (*processor, "FREEZE", 1.0f);
    next = EngineTest::run (*processor, next, 8192, 8192, EngineTest::toneAndNoise);
    // The LFO does not move in the engage block, so both phase and value read 0 after it.
    EXPECT_EQ (probe.lfoPhase(), 0.0f);
    EXPECT_EQ (probe.lfoValue(), 0.0f);

    // 8,192 samples at 10 Hz are 1.8576 cycles; the phase wraps once.
    next = EngineTest::run (*processor, next, 8192, 8192, EngineTest::toneAndNoise);
    // Only the fractional part of 1.8576 is kept. After this block the value equals the random
    // value drawn at the wrap.
    EXPECT_NEAR (probe.lfoPhase(), 0.8576f, 1.0e-4f);
    EXPECT_EQ (probe.lfoValue(), probe.lfoRandomValue());
    const float firstRandom = probe.lfoRandomValue();

    EngineTest::run (*processor, next, 8192, 8192, EngineTest::toneAndNoise);
    // 0.8576 + 1.8576 = 2.7152, which leaves 0.7152. A fresh random value is drawn, and the LFO
    // value follows it.
    EXPECT_NEAR (probe.lfoPhase(), 0.7152f, 1.0e-4f);
    EXPECT_NE (probe.lfoRandomValue(), firstRandom);
    EXPECT_EQ (probe.lfoValue(), probe.lfoRandomValue());
}

TEST (DriftLfo, EngageBlockAimsTheScanAtTheRandomBase)
{
    auto processor = EngineTest::makePrepared (sampleRate, 512, 2, 1, { { "DRIFT", 50.0f }, { "LFO_DEPTH", 100.0f } });
    KryofalEngineProbe probe (*processor);
    int next = EngineTest::run (*processor, 0, 20000, 512, EngineTest::toneAndNoise);

    EngineTest::setParameter (*processor, "FREEZE", 1.0f);
    EngineTest::run (*processor, next, 512, 512, EngineTest::toneAndNoise);

    EXPECT_EQ (probe.lfoValue(), 0.0f);
    // With the LFO at 0, the scan target is half a grain length times the scan base; for a
    // 17,640-sample grain that is 8,820 × scanBase.
    EXPECT_EQ (probe.scanOffset().getTargetValue(), (float) probe.grainSizeSamples() * 0.5f * probe.scanBase());
}

//==============================================================================
TEST (EmptyBlock, ChangesNothing)
{
    // The processor and its twin get identical settings and input. With these settings the quiet
    // input engages the freeze without FREEZE being set, as the isFrozen assert checks.
    auto settings = { EngineTest::Setting { "MODE", 1.0f }, EngineTest::Setting { "THRESHOLD", -20.0f },
                      EngineTest::Setting { "DRIFT", 30.0f } };
    auto processor = EngineTest::makePrepared (sampleRate, 512, 2, 5, settings);
    auto twin = EngineTest::makePrepared (sampleRate, 512, 2, 5, settings);
    KryofalEngineProbe probe (*processor);

    // Quiet input freezes both; then one of them gets an empty block.
    const auto quiet = [] (int index, int channel) { return 0.01f * EngineTest::toneAndNoise (index, channel); };
    int next = EngineTest::run (*processor, 0, 30000, 512, quiet);
    EngineTest::run (*twin, 0, 30000, 512, quiet);
    ASSERT_TRUE (probe.isFrozen());

    const float lfoPhase = probe.lfoPhase();
    const int levelIndex = probe.levelRingIndex();
    const int spawnCounter = probe.spawnCounter();
    const int age = probe.grain (0).age;

    // A buffer with two channels and zero samples.
    juce::AudioBuffer<float> empty (2, 0);
    EngineTest::process (*processor, empty);

    // These fields all advance per sample or per block, so any of them moving would show the empty
    // block was processed.
    EXPECT_EQ (probe.lfoPhase(), lfoPhase);
    EXPECT_EQ (probe.levelRingIndex(), levelIndex);
    EXPECT_EQ (probe.spawnCounter(), spawnCounter);
    EXPECT_EQ (probe.grain (0).age, age);

    // Everything else, the mixer included, goes on exactly as without it.
    for (int b = 0; b < 20; ++b)
    {
        auto block = EngineTest::makeBlock (2, next, 512, quiet);
        auto twinBlock = EngineTest::makeBlock (2, next, 512, quiet);
        EngineTest::process (*processor, block);
        EngineTest::process (*twin, twinBlock);
        next += 512;

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                ASSERT_EQ (block.getSample (c, i), twinBlock.getSample (c, i));
    }
}
