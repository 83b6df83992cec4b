/*
 * Each test builds a seeded processor through the probe helpers, prepared at a chosen rate. It
 * then reads the engine's private state through the probe to check three things: the lengths and
 * ramps that preparation derives from the sample rate and grain parameters, what a second
 * preparation or a release clears and what it keeps, and how processing behaves once released or
 * at very low rates. Two local helpers count the grain slots in use and check that a buffer holds
 * only zeros.
 */
#include "EngineProbe.h"

#include <gtest/gtest.h>

// prepareToPlay sizes and clears the engine and applies the grain geometry;
// releaseResources gives back the recording and ends a freeze; processBlock
// copes with a released engine and with sample rates too low for a level
// ring or a grain.

namespace
{
    // Expected values for one rate and setting. For example, at 44100 Hz and 400 ms: 0.4 × 44100 =
    // 17640 grain samples, 17640 / 8 = 2205 samples between spawns, a longest grain of one second
    // (44100), a level ring of 44100 / 50 = 882, a freeze fade of 50 ms = 2205 steps, and a scan
    // offset of 15 ms = 661 steps (661.5 truncated).
    struct GeometryCase
    {
        double sampleRate;
        float grainSizeMs;
        int grainCount;
        int grainSizeSamples;
        int spawnInterval;
        int maxGrainSamples;
        int levelRingLength;
        int freezeFadeSteps;
        int scanOffsetSteps;
    };

    void PrintTo (const GeometryCase& c, std::ostream* os)
    {
        *os << c.sampleRate << " Hz, " << c.grainSizeMs << " ms, " << c.grainCount << " grains";
    }

    class PreparedGeometry : public ::testing::TestWithParam<GeometryCase> {};

    // Scans all maxGrains slots rather than trusting activeGrainCount, so a grain left running
    // beyond the count is still counted.
    int numActiveGrains (KryofalEngineProbe& probe)
    {
        int count = 0;

        for (int k = 0; k < KryofalAudioProcessor::maxGrains; ++k)
            count += probe.grain (k).inUse ? 1 : 0;

        return count;
    }

    // A min and max of exactly 0..0 on every channel means every sample is zero (-0.0 compares
    // equal to 0). A buffer with no channels counts as all zero.
    bool isAllZero (const juce::AudioBuffer<float>& buffer)
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            if (juce::FloatVectorOperations::findMinAndMax (buffer.getReadPointer (c), buffer.getNumSamples())
                    != juce::Range<float> (0.0f, 0.0f))
                return false;

        return true;
    }
}

TEST_P (PreparedGeometry, LengthsRampsAndWindow)
{
    const auto& c = GetParam();
    auto processor = EngineTest::makePrepared (c.sampleRate, 512, 2, 1,
                                               { { "GRAIN_SIZE", c.grainSizeMs }, { "GRAIN_COUNT", (float) c.grainCount } });
    KryofalEngineProbe probe (*processor);

    EXPECT_EQ (probe.grainSizeSamples(), c.grainSizeSamples);
    EXPECT_EQ (probe.spawnInterval(), c.spawnInterval);
    EXPECT_EQ (probe.nextSpawnInterval(), c.spawnInterval);
    EXPECT_EQ (probe.maxGrainSamples(), c.maxGrainSamples);
    // The window is sized for the longest grain, not the current one. The shape checks below index
    // it by grainSizeSamples instead.
    EXPECT_EQ (probe.grainWindow().size(), c.maxGrainSamples);
    EXPECT_EQ (probe.levelRingLength(), c.levelRingLength);
    EXPECT_EQ (probe.levelRing().size(), c.levelRingLength);
    // rampSteps works on a copy, so reading the step count leaves the engine's smoothers where
    // they are.
    EXPECT_EQ (KryofalEngineProbe::rampSteps (probe.freezeFade()), c.freezeFadeSteps);
    EXPECT_EQ (KryofalEngineProbe::rampSteps (probe.scanOffset()), c.scanOffsetSteps);
    EXPECT_EQ (probe.activeGrainCount(), c.grainCount);
    EXPECT_EQ (probe.lastGrainCount(), c.grainCount);
    EXPECT_EQ (probe.lastGrainSizeMs(), c.grainSizeMs);

    EXPECT_EQ (probe.freezeBuffer().getNumChannels(), 2);
    // The recording is the same 384000 frames at every rate here, and preparation zeroes it.
    EXPECT_EQ (probe.freezeBuffer().getNumSamples(), 384000);
    EXPECT_TRUE (isAllZero (probe.freezeBuffer()));

    // The periodic Hann window: 0 first, 1 in the middle, and its last entry
    // like its second rather than 0.
    const auto& window = probe.grainWindow();
    const int length = c.grainSizeSamples;
    EXPECT_EQ (window[0], 0.0f);
    EXPECT_EQ (window[length - 1], window[1]);

    // Only an even length has a sample exactly at the half period, where the periodic window peaks
    // at 1. For an odd length the peak falls between samples.
    if (length % 2 == 0)
    {
        EXPECT_EQ (window[length / 2], 1.0f);
    }
    EXPECT_GT (window[length - 1], 0.0f);
}

// The last two rows trace truncation: 2205 / 2 = 1102 and 44100 / 8 = 5512. In the first row, 50
// ms at 22050 Hz is 1102.5 fade steps, kept as 1102.
INSTANTIATE_TEST_SUITE_P (Rates, PreparedGeometry, ::testing::Values (
    GeometryCase { 22050.0, 400.0f, 8, 8820, 1102, 22050, 441, 1102, 330 },
    GeometryCase { 44100.0, 400.0f, 8, 17640, 2205, 44100, 882, 2205, 661 },
    GeometryCase { 48000.0, 400.0f, 8, 19200, 2400, 48000, 960, 2400, 720 },
    GeometryCase { 44100.0, 50.0f, 2, 2205, 1102, 44100, 882, 2205, 661 },
    GeometryCase { 44100.0, 1000.0f, 8, 44100, 5512, 44100, 882, 2205, 661 }));

TEST (GrainWindow, FourSamplesAreZeroHalfOneHalf)
{
    // 50 ms at 80 Hz is a grain of 4 samples.
    auto processor = EngineTest::makePrepared (80.0, 64, 2, 1, { { "GRAIN_SIZE", 50.0f } });
    KryofalEngineProbe probe (*processor);

    // These are the periodic Hann values 0.5 × (1 − cos(2πn / 4)) for n = 0 to 3, checked for
    // exact equality.
    ASSERT_EQ (probe.grainSizeSamples(), 4);
    EXPECT_EQ (probe.grainWindow()[0], 0.0f);
    EXPECT_EQ (probe.grainWindow()[1], 0.5f);
    EXPECT_EQ (probe.grainWindow()[2], 1.0f);
    EXPECT_EQ (probe.grainWindow()[3], 0.5f);
}

TEST (GrainGeometry, FollowsTheParametersBetweenBlocks)
{
    auto processor = EngineTest::makePrepared (44100.0, 512);
    KryofalEngineProbe probe (*processor);

    // Parameters changed after preparation take effect in the next block. 1000 ms at 44100 Hz is
    // 44100 samples, 44100 / 3 = 14700 between spawns, and the window's peak moves to index 22050.
    EngineTest::setParameter (*processor, "GRAIN_SIZE", 1000.0f);
    EngineTest::setParameter (*processor, "GRAIN_COUNT", 3.0f);
    EngineTest::run (*processor, 0, 512, 512, EngineTest::toneAndNoise);

    EXPECT_EQ (probe.grainSizeSamples(), 44100);
    EXPECT_EQ (probe.spawnInterval(), 14700);
    EXPECT_EQ (probe.nextSpawnInterval(), 14700);
    EXPECT_EQ (probe.activeGrainCount(), 3);
    EXPECT_EQ (probe.grainWindow()[22050], 1.0f);
}

TEST (Preparation, AgainWhileFrozenKeepsTheStorageAndStartsAfresh)
{
    auto processor = EngineTest::makePrepared (44100.0, 512);
    KryofalEngineProbe probe (*processor);

    EngineTest::run (*processor, 0, 44100, 512, EngineTest::toneAndNoise);
    EngineTest::setParameter (*processor, "FREEZE", 1.0f);
    EngineTest::run (*processor, 44100, 4096, 512, EngineTest::toneAndNoise);
    ASSERT_TRUE (probe.isFrozen());
    ASSERT_GT (numActiveGrains (probe), 1);

    // The storage pointer must survive, so a second preparation at the same rate and layout reuses
    // the recording's memory and only zeroes it.
    const float* storage = probe.freezeBuffer().getReadPointer (0);
    processor->prepareToPlay (44100.0, 512);

    EXPECT_EQ (probe.freezeBuffer().getReadPointer (0), storage);
    EXPECT_TRUE (isAllZero (probe.freezeBuffer()));
    EXPECT_EQ (probe.writePosition(), 0);
    EXPECT_FALSE (probe.isFrozen());
    EXPECT_FALSE (probe.releasing());
    EXPECT_EQ (probe.freezeFade().getCurrentValue(), 0.0f);
    EXPECT_FALSE (probe.freezeFade().isSmoothing());
    EXPECT_EQ (numActiveGrains (probe), 0);
    EXPECT_FALSE (probe.spliceTemplateValid());
    EXPECT_EQ (probe.scanBase(), 0.0f);
    EXPECT_EQ (probe.lfoPhase(), 0.0f);
}

TEST (Preparation, ReleaseGivesBackTheRecordingAndEndsTheFreezeOnly)
{
    auto processor = EngineTest::makePrepared (44100.0, 512, 2, 1, { { "LFO_DEPTH", 80.0f }, { "DRIFT", 40.0f } });
    KryofalEngineProbe probe (*processor);

    int index = EngineTest::run (*processor, 0, 20000, 512, EngineTest::toneAndNoise);
    EngineTest::setParameter (*processor, "FREEZE", 1.0f);
    EngineTest::run (*processor, index, 30000, 512, EngineTest::toneAndNoise);
    ASSERT_TRUE (probe.isFrozen());
    ASSERT_TRUE (probe.spliceTemplateValid());

    // Captured before release. Release must leave the write position, level ring, scan state and
    // LFO state exactly as they were, while clearing everything tied to the recording or to a
    // freeze.
    const int writePosition = probe.writePosition();
    const auto levelRing = probe.levelRing();
    const float scanBase = probe.scanBase();
    const float scanOffset = probe.scanOffset().getCurrentValue();
    const float lfoPhase = probe.lfoPhase();
    const float lfoValue = probe.lfoValue();

    processor->releaseResources();

    // The recording's buffer drops to zero channels and samples. Grain slot 0 is reset as well as
    // marked unused.
    EXPECT_EQ (probe.freezeBuffer().getNumChannels(), 0);
    EXPECT_EQ (probe.freezeBuffer().getNumSamples(), 0);
    EXPECT_FALSE (probe.isFrozen());
    EXPECT_FALSE (probe.releasing());
    EXPECT_EQ (numActiveGrains (probe), 0);
    EXPECT_EQ (probe.grain (0).startPosition, 0);
    EXPECT_EQ (probe.grain (0).age, 0);
    EXPECT_EQ (probe.freezeFade().getCurrentValue(), 0.0f);
    EXPECT_EQ (probe.freezeFade().getTargetValue(), 0.0f);
    EXPECT_FALSE (probe.spliceTemplateValid());
    // The splice template's contents are zeroed, not only flagged invalid.
    EXPECT_EQ (probe.spliceTemplate()[10], 0.0f);

    EXPECT_EQ (probe.writePosition(), writePosition);
    EXPECT_EQ (probe.levelRing(), levelRing);
    EXPECT_EQ (probe.scanBase(), scanBase);
    EXPECT_EQ (probe.scanOffset().getCurrentValue(), scanOffset);
    EXPECT_EQ (probe.lfoPhase(), lfoPhase);
    EXPECT_EQ (probe.lfoValue(), lfoValue);

    // Preparing after a release allocates 2 × 384000 zeroed samples again and restarts writing at
    // 0.
    processor->prepareToPlay (44100.0, 512);

    EXPECT_EQ (probe.freezeBuffer().getNumChannels(), 2);
    EXPECT_EQ (probe.freezeBuffer().getNumSamples(), 384000);
    EXPECT_TRUE (isAllZero (probe.freezeBuffer()));
    EXPECT_EQ (probe.writePosition(), 0);
}

TEST (Preparation, TakesTheOutputChannelCountOfItsTime)
{
    auto processor = EngineTest::makePrepared (48000.0, 256);

    juce::AudioProcessor::BusesLayout mono;
    mono.inputBuses.add (juce::AudioChannelSet::mono());
    mono.outputBuses.add (juce::AudioChannelSet::mono());
    // The recording takes its channel count from the layout in force at the prepareToPlay that
    // follows, so the mono layout gives it one channel.
    ASSERT_TRUE (processor->setBusesLayout (mono));
    processor->prepareToPlay (48000.0, 256);

    EXPECT_EQ (KryofalEngineProbe (*processor).freezeBuffer().getNumChannels(), 1);
}

TEST (Preparation, DoesNotRestartTheRandomSequence)
{
    auto processor = EngineTest::makePrepared (44100.0, 512, 2, 99);
    KryofalEngineProbe probe (*processor);
    juce::Random sequence (99);

    // makePrepared seeds with 99 before preparing. A first draw equal to juce::Random(99)'s first
    // shows that preparation drew nothing. A second draw equal to the sequence's second shows that
    // preparing again neither reseeds nor draws.
    EXPECT_EQ (probe.nextDraw(), sequence.nextFloat());
    processor->prepareToPlay (44100.0, 512);
    EXPECT_EQ (probe.nextDraw(), sequence.nextFloat());
}

//==============================================================================
TEST (Released, ProcessBlockPassesTheInputThroughUntouched)
{
    auto processor = EngineTest::makePrepared (44100.0, 512);
    KryofalEngineProbe probe (*processor);

    EngineTest::run (*processor, 0, 10000, 512, EngineTest::toneAndNoise);
    EngineTest::setParameter (*processor, "FREEZE", 1.0f);
    EngineTest::run (*processor, 10000, 5000, 512, EngineTest::toneAndNoise);
    // A recording and an engaged freeze exist before the release, so an untouched pass-through
    // shows that the released path ignores both.
    processor->releaseResources();

    const float lfoPhase = probe.lfoPhase();
    const int latch = probe.thresholdLatch();
    auto block = EngineTest::makeBlock (2, 20000, 512, EngineTest::toneAndNoise);
    const juce::AudioBuffer<float> input (block);

    EngineTest::process (*processor, block);

    // Compared by bit pattern, so even a change in the sign of a zero or a different NaN counts as
    // a change.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ (EngineTest::bitsOf (block.getSample (c, i)), EngineTest::bitsOf (input.getSample (c, i)));

    EXPECT_FALSE (probe.isFrozen());
    // A released block advances neither the LFO phase nor the threshold latch.
    EXPECT_EQ (probe.lfoPhase(), lfoPhase);
    EXPECT_EQ (probe.thresholdLatch(), latch);
}

//==============================================================================
// Below 50 Hz the level ring has no entries, and below 20 Hz even the
// shortest grain has no samples. The detector then reads silence, and a
// freeze starts no grain: the texture is silent.
namespace
{
    // Expected lengths at each rate: the level ring is rate / 50 truncated, and a 50 ms grain is
    // 0.05 × rate truncated. For example, 40 Hz gives a ring of 0 and a grain of 2 samples.
    struct LowRateCase
    {
        double sampleRate;
        int levelRingLength;
        int grainSizeSamples;
    };

    class LowSampleRate : public ::testing::TestWithParam<LowRateCase> {};
    class RateWithoutGrains : public ::testing::TestWithParam<double> {};
}

TEST_P (LowSampleRate, DetectorReadsSilence)
{
    const auto& c = GetParam();
    // MODE 1 with a -60 dB threshold and a constant 0.9 input. Because the empty level ring makes
    // the detector read silence, this loud input still sets the latch and freezes.
    auto processor = EngineTest::makePrepared (c.sampleRate, 64, 2, 1,
                                               { { "MODE", 1.0f }, { "THRESHOLD", -60.0f }, { "GRAIN_SIZE", 50.0f } });
    KryofalEngineProbe probe (*processor);

    ASSERT_EQ (probe.levelRingLength(), c.levelRingLength);
    ASSERT_EQ (probe.grainSizeSamples(), c.grainSizeSamples);

    // A loud input, far above the threshold.
    for (int b = 0; b < 4; ++b)
    {
        auto block = EngineTest::constantBlock (2, 64, 0.9f);
        EngineTest::process (*processor, block);

        // An empty ring or a grain of at most 2 samples must not lead to NaN or infinity in the
        // output.
        for (int i = 0; i < 64; ++i)
            ASSERT_TRUE (std::isfinite (block.getSample (0, i)));
    }

    EXPECT_EQ (probe.thresholdLatch(), 1);
    EXPECT_TRUE (probe.isFrozen());
}

INSTANTIATE_TEST_SUITE_P (BelowFiftyHertz, LowSampleRate, ::testing::Values (
    LowRateCase { 40.0, 0, 2 },
    LowRateCase { 10.0, 0, 0 },
    LowRateCase { 0.5, 0, 0 }));

TEST_P (RateWithoutGrains, FreezeFadesToSilence)
{
    const double sampleRate = GetParam();
    auto processor = EngineTest::makePrepared (sampleRate, 64, 2, 1, { { "GRAIN_SIZE", 50.0f } });
    KryofalEngineProbe probe (*processor);

    ASSERT_EQ (probe.grainSizeSamples(), 0);
    EngineTest::run (*processor, 0, 256, 64, EngineTest::toneAndNoise);
    EngineTest::setParameter (*processor, "FREEZE", 1.0f);

    // The crossfade as the engage sets it: 0 to 1 over 50 ms.
    juce::SmoothedValue<float> fade;
    // At 10 Hz and 0.5 Hz, 50 ms is less than one sample, so this ramp has no steps and jumps
    // straight to 1. The expected output is then 0 from the first sample.
    fade.reset (sampleRate, 0.05);
    fade.setTargetValue (1.0f);

    for (int b = 0; b < 8; ++b)
    {
        auto block = EngineTest::constantBlock (2, 64, 0.5f);
        EngineTest::process (*processor, block);

        for (int i = 0; i < 64; ++i)
        {
            const float f = fade.getNextValue();
            // The dry 0.5 fades against a texture of 0, since no grain can start. The engine's
            // output must equal this exactly at every sample.
            ASSERT_EQ (block.getSample (0, i), (1.0f - f) * 0.5f + f * 0.0f) << "block " << b << ", sample " << i;
        }
    }

    EXPECT_TRUE (probe.isFrozen());
    EXPECT_EQ (numActiveGrains (probe), 0);
}

INSTANTIATE_TEST_SUITE_P (BelowTwentyHertz, RateWithoutGrains, ::testing::Values (10.0, 0.5));
