#include "EngineProbe.h"

#include <gtest/gtest.h>

#include <vector>

// While frozen, grains start in the slots in turn, on a jittered schedule,
// each with exactly three draws (read offset, rate, time to the next start)
// after the one draw of the engage; a grain start after the first grain has
// ended is moved to where its first samples best match that grain's end.

namespace
{
    int numActiveGrains (KryofalEngineProbe& probe)
    {
        int count = 0;

        for (int k = 0; k < KryofalAudioProcessor::maxGrains; ++k)
            count += probe.grain (k).inUse ? 1 : 0;

        return count;
    }

    int wrapRing (int index)
    {
        return ((index % 384000) + 384000) % 384000;
    }

    struct DrawCase
    {
        float drift;
        float detune;
    };

    void PrintTo (const DrawCase& c, std::ostream* os)
    {
        *os << "DRIFT " << c.drift << ", DETUNE " << c.detune;
    }

    class GrainStarts : public ::testing::TestWithParam<DrawCase> {};
}

TEST_P (GrainStarts, TakeTheirDrawsInOrderAndTheSlotsInTurn)
{
    constexpr juce::int64 seed = 4242;
    auto processor = EngineTest::makePrepared (44100.0, 512, 2, seed, { { "LFO_DEPTH", 0.0f } });
    KryofalEngineProbe probe (*processor);

    const float drift = EngineTest::setParameter (*processor, "DRIFT", GetParam().drift) / 100.0f;
    const float detune = EngineTest::setParameter (*processor, "DETUNE", GetParam().detune);
    const int grainSize = probe.grainSizeSamples();
    const int spawnInterval = probe.spawnInterval();
    ASSERT_EQ (spawnInterval, 2205);

    int next = EngineTest::run (*processor, 0, 30000, 512, EngineTest::toneAndNoise);
    const int writePosition = probe.writePosition();

    // The engine's draws, replayed: one at the engage, then r1, r2, r3 at
    // every grain start (no LFO draws at depth 0).
    juce::Random draws (seed);
    EngineTest::setParameter (*processor, "FREEZE", 1.0f);
    next = EngineTest::run (*processor, next, 1, 1, EngineTest::toneAndNoise);
    const int engageSample = next - 1;
    EXPECT_EQ (probe.scanBase(), draws.nextFloat());

    int expectedSlot = 1;
    int lastStart = engageSample;
    int expectedGap = spawnInterval;
    int starts = 0;

    while (next < engageSample + 3 * grainSize)
    {
        const int slot = probe.nextGrainSlot();
        next = EngineTest::run (*processor, next, 1, 1, EngineTest::toneAndNoise);

        if (probe.nextGrainSlot() == slot)
            continue;

        // A grain started in this sample.
        ASSERT_EQ (slot, expectedSlot);
        ASSERT_EQ (next - 1 - lastStart, expectedGap) << "start " << starts;

        const auto& grain = probe.grain (slot);
        const float r1 = draws.nextFloat();
        const float r2 = draws.nextFloat();
        const float r3 = draws.nextFloat();

        ASSERT_TRUE (grain.inUse);
        ASSERT_EQ (grain.age, 1);
        ASSERT_EQ (grain.jitter, (int) (r1 * ((float) grainSize * drift)));
        ASSERT_EQ (grain.rate, 1.0f + (2.0f * r2 - 1.0f) * (detune / 1200.0f));
        ASSERT_EQ (grain.phase, grain.rate);
        ASSERT_EQ (probe.nextSpawnInterval(), spawnInterval + (int) ((float) spawnInterval * (2.0f * r3 - 1.0f) * 0.3f));
        ASSERT_GE (probe.nextSpawnInterval(), 1544);
        ASSERT_LE (probe.nextSpawnInterval(), 2866);

        // Until the first grain has ended there is nothing to match.
        if (next - 1 - engageSample < grainSize)
        {
            ASSERT_EQ (grain.startPosition, wrapRing (writePosition - grainSize));
        }

        if (GetParam().detune <= 0.0f)
        {
            ASSERT_EQ (grain.rate, 1.0f);
        }

        if (GetParam().drift <= 0.0f)
        {
            ASSERT_EQ (grain.jitter, 0);
            ASSERT_EQ (probe.scanOffset().getTargetValue(), 0.0f);
        }

        lastStart = next - 1;
        expectedGap = probe.nextSpawnInterval() + 1;
        expectedSlot = (expectedSlot + 1) % 8;
        ++starts;
    }

    EXPECT_GT (starts, 15);
    EXPECT_EQ (probe.nextDraw(), draws.nextFloat()) << "no draw other than these";
}

INSTANTIATE_TEST_SUITE_P (Settings, GrainStarts, ::testing::Values (DrawCase { 50.0f, 30.0f },
                                                                      DrawCase { 0.0f, 0.0f }));

//==============================================================================
// A fixture where the end of the first grain is known and the ring holds one
// copy of it at a known candidate offset: forward, the last 64 samples before
// the freeze, reversed the 64 samples the reversed grain read last.
namespace
{
    constexpr double fixtureRate = 48000.0;
    constexpr int recorded = 10000;    // samples recorded before the freeze
    constexpr int grainSize = 2400;    // 50 ms
    constexpr int maxOffset = 600;     // a quarter of the grain

    float pattern (int k)
    {
        return (float) (std::sin (0.7 * k) * (0.5 + 0.5 * std::sin (0.13 * k + 1.0)));
    }

    // Freezes on `signal` and plays the first grain to its end, with no other
    // grain starting; then starts one grain and returns its start.
    int startAfterFirstGrain (bool reverse, const EngineTest::Signal& signal)
    {
        auto processor = EngineTest::makePrepared (fixtureRate, 256, 2, 1,
                                                   { { "GRAIN_SIZE", 50.0f }, { "DRIFT", 0.0f }, { "DETUNE", 0.0f },
                                                     { "REVERSE", reverse ? 1.0f : 0.0f } });
        KryofalEngineProbe probe (*processor);

        int next = EngineTest::run (*processor, 0, recorded, 250, signal);
        EXPECT_EQ (probe.writePosition(), recorded);

        EngineTest::setParameter (*processor, "FREEZE", 1.0f);
        next = EngineTest::run (*processor, next, 1, 1, signal);
        probe.nextSpawnInterval() = 1 << 30;
        next = EngineTest::run (*processor, next, grainSize - 1, 256, signal);

        EXPECT_FALSE (probe.grain (0).inUse);
        EXPECT_TRUE (probe.spliceTemplateValid());
        EXPECT_EQ (numActiveGrains (probe), 0);

        probe.nextSpawnInterval() = probe.spawnCounter();
        EngineTest::run (*processor, next, 1, 1, signal);
        EXPECT_TRUE (probe.grain (1).inUse);
        return probe.grain (1).startPosition;
    }
}

TEST (SpliceSearch, OnASilentRingMovesTheStartBackByAQuarterGrain)
{
    for (const bool reverse : { false, true })
    {
        const int start = startAfterFirstGrain (reverse, EngineTest::silence);
        const int nominal = reverse ? recorded - 1 : recorded - grainSize;
        EXPECT_EQ (start, wrapRing (nominal - maxOffset)) << (reverse ? "reverse" : "forward");
    }
}

TEST (SpliceSearch, FindsTheOneMatchingPlace)
{
    const int bestOffset = -maxOffset + 4 * 37;

    for (const bool reverse : { false, true })
    {
        // Forward, the template is the last 64 recorded samples, and the
        // candidate at bestOffset reads forward from nominal + bestOffset.
        // Reversed, the template is the 64 samples from recorded - grainSize
        // read backwards, and the candidate reads backwards from
        // nominal + bestOffset.
        const int templateStart = reverse ? recorded - grainSize : recorded - 64;
        const int copyStart = reverse ? recorded - 64 + bestOffset : recorded - grainSize + bestOffset;

        const auto signal = [=] (int index, int)
        {
            if (index >= templateStart && index < templateStart + 64)
                return pattern (index - templateStart);

            if (index >= copyStart && index < copyStart + 64)
                return pattern (index - copyStart);

            return 0.0f;
        };

        const int nominal = reverse ? recorded - 1 : recorded - grainSize;
        EXPECT_EQ (startAfterFirstGrain (reverse, signal), nominal + bestOffset) << (reverse ? "reverse" : "forward");
    }
}

//==============================================================================
namespace
{
    // Frozen for a while at the defaults (8 grains of 400 ms at 44.1 kHz), with
    // the next scheduled start held back so that none gets in the way. Returns
    // the index of the next input sample.
    int freezeAndHoldSpawns (KryofalAudioProcessor& processor)
    {
        int next = EngineTest::run (processor, 0, 30000, 512, EngineTest::toneAndNoise);
        EngineTest::setParameter (processor, "FREEZE", 1.0f);
        next = EngineTest::run (processor, next, 20000, 500, EngineTest::toneAndNoise);
        KryofalEngineProbe (processor).nextSpawnInterval() = 1 << 30;
        return next;
    }
}

TEST (GrainGeometry, FewerGrainsWhileFrozenStopTheSlotsBeyond)
{
    auto processor = EngineTest::makePrepared (44100.0, 512);
    KryofalEngineProbe probe (*processor);
    int next = freezeAndHoldSpawns (*processor);

    bool playing[8];
    int playingBeyond = 0;

    for (int k = 0; k < 8; ++k)
    {
        playing[k] = probe.grain (k).inUse && probe.grain (k).age < 17639;
        playingBeyond += k >= 4 && playing[k] ? 1 : 0;
    }

    ASSERT_GT (playingBeyond, 0);
    const int slotBefore = probe.nextGrainSlot();

    EngineTest::setParameter (*processor, "GRAIN_COUNT", 4.0f);
    next = EngineTest::run (*processor, next, 1, 1, EngineTest::toneAndNoise);

    for (int k = 0; k < 8; ++k)
        EXPECT_EQ (probe.grain (k).inUse, k < 4 && playing[k]) << "slot " << k;

    EXPECT_EQ (probe.nextGrainSlot(), slotBefore >= 4 ? 0 : slotBefore);
    EXPECT_EQ (probe.activeGrainCount(), 4);

    // More grains start nothing by themselves.
    const int before = numActiveGrains (probe);
    probe.nextSpawnInterval() = 1 << 30;
    EngineTest::setParameter (*processor, "GRAIN_COUNT", 8.0f);
    EngineTest::run (*processor, next, 1, 1, EngineTest::toneAndNoise);
    EXPECT_EQ (numActiveGrains (probe), before);
}

TEST (GrainGeometry, ShorterGrainsWhileFrozenStopThoseAlreadyLonger)
{
    auto processor = EngineTest::makePrepared (44100.0, 512);
    KryofalEngineProbe probe (*processor);
    int next = freezeAndHoldSpawns (*processor);

    int ages[8];
    bool playing[8];

    for (int k = 0; k < 8; ++k)
    {
        ages[k] = probe.grain (k).age;
        playing[k] = probe.grain (k).inUse;
    }

    EngineTest::setParameter (*processor, "GRAIN_SIZE", 200.0f);
    EngineTest::run (*processor, next, 1, 1, EngineTest::toneAndNoise);
    ASSERT_EQ (probe.grainSizeSamples(), 8820);

    int stopped = 0, kept = 0;

    for (int k = 0; k < 8; ++k)
    {
        if (! playing[k] || ages[k] == 8819)
            continue;

        if (ages[k] >= 8820)
        {
            EXPECT_FALSE (probe.grain (k).inUse) << "slot " << k;
            ++stopped;
        }
        else
        {
            EXPECT_TRUE (probe.grain (k).inUse) << "slot " << k;
            EXPECT_EQ (probe.grain (k).age, ages[k] + 1);
            ++kept;
        }
    }

    EXPECT_GT (stopped, 0);
    EXPECT_GT (kept, 0);
}
