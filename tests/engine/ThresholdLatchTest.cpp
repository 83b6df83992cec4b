#include "EngineProbe.h"

#include <gtest/gtest.h>

// In Threshold mode the input's level over the last 20 ms freezes the effect
// when it falls below THRESHOLD and lets go only when it rises more than 3 dB
// above it. The boundaries are exact: a level of exactly the threshold does
// not freeze, exactly 3 dB above holds the freeze.

namespace
{
    constexpr double sampleRate = 44100.0;
    constexpr int ringLength = 882;
    constexpr int blockSize = 1024;     // fills the whole ring from each channel

    // The level a steady amplitude reads: the ring's squares summed in order,
    // their mean, its root in decibels, all in single precision.
    float levelOf (float amplitude)
    {
        float sum = 0.0f;

        for (int k = 0; k < ringLength; ++k)
            sum += amplitude * amplitude;

        return 20.0f * std::log10 (std::sqrt (sum / (float) ringLength) + 1.0e-6f);
    }

    enum class Place { exactly, justBelow, justAbove };

    // A steady amplitude whose level is exactly `levelDb`, or the nearest one
    // reading just below or just above it.
    float amplitudeAt (float levelDb, Place place)
    {
        float amplitude = std::pow (10.0f, levelDb / 20.0f) - 1.0e-6f;

        while (levelOf (amplitude) < levelDb)
            amplitude = std::nextafter (amplitude, 1.0f);

        while (levelOf (amplitude) >= levelDb)
            amplitude = std::nextafter (amplitude, 0.0f);

        // Now the largest amplitude below the level; step up to the first one
        // at it, then on to the first one above it.
        if (place == Place::justBelow)
            return amplitude;

        amplitude = std::nextafter (amplitude, 1.0f);

        if (place == Place::exactly)
            return amplitude;

        while (levelOf (amplitude) <= levelDb)
            amplitude = std::nextafter (amplitude, 1.0f);

        return amplitude;
    }

    struct LatchCase
    {
        const char* name;
        bool startFrozen;
        float offsetDb;      // from THRESHOLD: 0 or 3
        Place place;
        bool silent;
        int expectedLatch;
    };

    void PrintTo (const LatchCase& c, std::ostream* os)
    {
        *os << c.name;
    }

    class ThresholdLatch : public ::testing::TestWithParam<LatchCase> {};
}

TEST_P (ThresholdLatch, DecidesAtItsBoundaries)
{
    const auto& c = GetParam();
    auto processor = EngineTest::makePrepared (sampleRate, blockSize, 2, 1, { { "MODE", 1.0f } });
    KryofalEngineProbe probe (*processor);

    const float threshold = EngineTest::setParameter (*processor, "THRESHOLD", -40.0f);
    ASSERT_EQ (threshold, -40.0f);

    if (c.startFrozen)
    {
        auto silence = EngineTest::constantBlock (2, blockSize, 0.0f);
        EngineTest::process (*processor, silence);
        ASSERT_EQ (probe.thresholdLatch(), 1);
    }
    else
    {
        auto loud = EngineTest::constantBlock (2, blockSize, 0.5f);
        EngineTest::process (*processor, loud);
        ASSERT_EQ (probe.thresholdLatch(), 0);
    }

    const float amplitude = c.silent ? 0.0f : amplitudeAt (threshold + c.offsetDb, c.place);

    if (! c.silent)
    {
        const float level = levelOf (amplitude);

        if (c.place == Place::exactly)
            ASSERT_EQ (level, threshold + c.offsetDb);
        else if (c.place == Place::justBelow)
            ASSERT_LT (level, threshold + c.offsetDb);
        else
            ASSERT_GT (level, threshold + c.offsetDb);
    }

    auto block = EngineTest::constantBlock (2, blockSize, amplitude);
    EngineTest::process (*processor, block);

    EXPECT_EQ (probe.thresholdLatch(), c.expectedLatch);
    EXPECT_EQ (probe.isFrozen(), c.expectedLatch == 1);
}

INSTANTIATE_TEST_SUITE_P (Levels, ThresholdLatch, ::testing::Values (
    LatchCase { "ExactlyAtThresholdDoesNotFreeze",      false, 0.0f, Place::exactly,   false, 0 },
    LatchCase { "JustBelowThresholdFreezes",            false, 0.0f, Place::justBelow, false, 1 },
    LatchCase { "ExactlyThreeDecibelsAboveHolds",       true,  3.0f, Place::exactly,   false, 1 },
    LatchCase { "JustAboveThreeDecibelsReleases",       true,  3.0f, Place::justAbove, false, 0 },
    LatchCase { "SilenceFreezes",                       false, 0.0f, Place::exactly,   true,  1 }),
    [] (const ::testing::TestParamInfo<LatchCase>& run) { return std::string (run.param.name); });

TEST (ThresholdLatch, ManualModeReleasesButKeepsTheLatch)
{
    auto processor = EngineTest::makePrepared (sampleRate, blockSize, 2, 1, { { "MODE", 1.0f } });
    KryofalEngineProbe probe (*processor);

    auto silence = EngineTest::constantBlock (2, blockSize, 0.0f);
    EngineTest::process (*processor, silence);
    ASSERT_TRUE (probe.isFrozen());

    // FREEZE is off: Manual mode lets go, the latch stays as it was.
    EngineTest::setParameter (*processor, "MODE", 0.0f);
    auto quiet = EngineTest::constantBlock (2, blockSize, 0.001f);
    EngineTest::process (*processor, quiet);
    EXPECT_FALSE (probe.isFrozen());
    EXPECT_TRUE (probe.releasing());
    EXPECT_EQ (probe.thresholdLatch(), 1);

    // Back in Threshold mode the held latch freezes again at once, the level
    // being no more than 3 dB above the threshold.
    EngineTest::setParameter (*processor, "MODE", 1.0f);
    auto stillQuiet = EngineTest::constantBlock (2, blockSize, 0.001f);
    EngineTest::process (*processor, stillQuiet);
    EXPECT_TRUE (probe.isFrozen());
}

TEST (ThresholdLatch, ManualModeLeavesTheDetectorAlone)
{
    auto processor = EngineTest::makePrepared (sampleRate, blockSize);
    KryofalEngineProbe probe (*processor);

    auto loud = EngineTest::constantBlock (2, blockSize, 0.5f);
    EngineTest::process (*processor, loud);

    EXPECT_EQ (probe.levelRingIndex(), 0);
    EXPECT_EQ (probe.levelRing()[0], 0.0f);
    EXPECT_EQ (probe.thresholdLatch(), 0);
}
