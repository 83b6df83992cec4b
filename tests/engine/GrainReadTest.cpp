#include "EngineProbe.h"
#include "processor/VectorTargets.h"

#include <gtest/gtest.h>

// How a grain reads the frozen recording: in the direction of the current
// block, at its start plus its read offset, the scan offset and its phase,
// wrapped into the ring however far that lands, and heard at full level
// wherever its window gain exceeds 1e-6. Each test runs at every instruction
// set the vector kernels are compiled for and this processor can run.

namespace
{
    constexpr int ringLength = 384000;

    class GrainRead : public ::testing::TestWithParam<VectorTargets::Target>
    {
    protected:
        void SetUp() override
        {
            if ((GetParam().bits & VectorTargets::processorMask()) == 0)
                GTEST_SKIP() << "this processor cannot run " << GetParam().name;

            forced = std::make_unique<VectorTargets::ScopedTarget> (GetParam().bits);
            ASSERT_TRUE (forced->runs()) << forced->failure();
        }

        std::unique_ptr<VectorTargets::ScopedTarget> forced;
    };

    // The texture of a grain playing alone at full crossfade: its
    // interpolated sample weighted by its window gain, divided by that gain.
    float aloneAtFullLevel (float sample, float gain)
    {
        const float grain = gain > 1.0e-6f ? (sample * gain) / gain : 0.0f;
        return (1.0f - 1.0f) * 0.25f + 1.0f * grain;
    }

    std::string targetName (const ::testing::TestParamInfo<VectorTargets::Target>& run)
    {
        return run.param.name;
    }
}

// A grain of 400 ms at 44.1 kHz alone: its window gain is at most 1e-6 at
// ages 0 to 5 and 17,635 to 17,639, where it is silent, and above that in
// between, where it is heard at full level.
TEST_P (GrainRead, AloneItIsSilentOnlyWhereItsWindowIs)
{
    auto processor = EngineTest::makePrepared (44100.0, 512, 2, 1, { { "DRIFT", 0.0f } });
    KryofalEngineProbe probe (*processor);
    int next = EngineTest::run (*processor, 0, 30000, 512, EngineTest::toneAndNoise);

    EngineTest::setParameter (*processor, "FREEZE", 1.0f);
    next = EngineTest::run (*processor, next, 1, 1, EngineTest::toneAndNoise);
    probe.nextSpawnInterval() = 1 << 30;

    // Start from full crossfade, to hear the grain alone.
    probe.freezeFade().setCurrentAndTargetValue (1.0f);

    const auto& grain = probe.grain (0);
    const auto& ring = probe.freezeBuffer();
    const auto& window = probe.grainWindow();

    for (int age = 1; age < 17640; age += 100)
    {
        const int length = juce::jmin (100, 17640 - age);
        const int firstAge = grain.age;
        ASSERT_EQ (firstAge, age);

        auto block = EngineTest::constantBlock (2, length, 0.25f);
        EngineTest::process (*processor, block);

        for (int i = 0; i < length; ++i)
        {
            const int a = firstAge + i;
            const float gain = window[a];
            const float expected = aloneAtFullLevel (ring.getSample (0, (grain.startPosition + a) % ringLength), gain);

            ASSERT_EQ (block.getSample (0, i), expected) << "age " << a;

            if (a <= 5 || a >= 17635)
                ASSERT_EQ (block.getSample (0, i), 0.0f) << "age " << a;
            else
                ASSERT_NE (expected, 0.0f) << "age " << a;
        }
    }

    EXPECT_FALSE (grain.inUse);
}

// Switching REVERSE while frozen turns every playing grain around at once:
// from the next sample it reads backwards from its start. A grain started
// afterwards starts at the newest recorded sample.
TEST_P (GrainRead, ReverseTurnsPlayingGrainsAtOnce)
{
    auto processor = EngineTest::makePrepared (44100.0, 512, 2, 1,
                                               { { "DRIFT", 0.0f }, { "DETUNE", 0.0f }, { "GRAIN_COUNT", 2.0f } });
    KryofalEngineProbe probe (*processor);
    int next = EngineTest::run (*processor, 0, 30000, 512, EngineTest::toneAndNoise);
    const int writePosition = probe.writePosition();

    EngineTest::setParameter (*processor, "FREEZE", 1.0f);
    next = EngineTest::run (*processor, next, 4410, 441, EngineTest::toneAndNoise);
    ASSERT_EQ (probe.freezeFade().getCurrentValue(), 1.0f);

    const auto& grain = probe.grain (0);
    const auto& ring = probe.freezeBuffer();
    const auto& window = probe.grainWindow();

    auto forward = EngineTest::constantBlock (2, 1, 0.25f);
    const int forwardAge = grain.age;
    EngineTest::process (*processor, forward);
    EXPECT_EQ (forward.getSample (1, 0), aloneAtFullLevel (ring.getSample (1, grain.startPosition + forwardAge),
                                                           window[forwardAge]));

    EngineTest::setParameter (*processor, "REVERSE", 1.0f);
    auto backward = EngineTest::constantBlock (2, 1, 0.25f);
    const int backwardAge = grain.age;
    EngineTest::process (*processor, backward);
    EXPECT_EQ (backward.getSample (1, 0), aloneAtFullLevel (ring.getSample (1, grain.startPosition - backwardAge),
                                                            window[backwardAge]));

    // The next start comes within the first grain length: no template yet.
    while (! probe.grain (1).inUse)
        next = EngineTest::run (*processor, next, 1, 1, EngineTest::toneAndNoise);

    EXPECT_EQ (probe.grain (1).startPosition, writePosition - 1);
}

// At 192 kHz, a grain of 1000 ms late in its life, starting at the ring's last
// sample and pushed on by the largest scan offset, reads more than two ring
// lengths beyond the ring's start; the read still lands on the right sample.
TEST_P (GrainRead, FarBeyondTheRingsEndWrapsToTheRightSample)
{
    auto processor = EngineTest::makePrepared (192000.0, 64, 2, 1,
                                               { { "GRAIN_SIZE", 1000.0f }, { "DRIFT", 100.0f }, { "LFO_DEPTH", 0.0f } });
    KryofalEngineProbe probe (*processor);
    ASSERT_EQ (probe.grainSizeSamples(), 192000);

    // A ring where every sample tells its own index.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < ringLength; ++i)
            probe.freezeBuffer().setSample (c, i, (float) i / (float) ringLength + (float) c);

    probe.recordingRewritten();

    EngineTest::setParameter (*processor, "FREEZE", 1.0f);
    auto first = EngineTest::constantBlock (2, 1, 0.25f);
    EngineTest::process (*processor, first);
    probe.nextSpawnInterval() = 1 << 30;

    // A scan offset standing at 191,990 samples.
    probe.scanBase() = 191990.0f / 192000.0f;
    probe.scanOffset().setCurrentAndTargetValue (191990.0f);
    probe.freezeFade().setCurrentAndTargetValue (1.0f);

    auto& grain = probe.grain (0);
    grain.startPosition = ringLength - 1;
    grain.jitter = 0;
    grain.age = 191000;
    grain.phase = 199000.0f;
    grain.rate = 1.0f;

    auto block = EngineTest::constantBlock (2, 32, 0.25f);
    EngineTest::process (*processor, block);

    for (int i = 0; i < 32; ++i)
    {
        const int read = ringLength - 1 + 199000 + i + 191990;
        ASSERT_GT (read, 2 * ringLength);

        for (int c = 0; c < 2; ++c)
            ASSERT_EQ (block.getSample (c, i), aloneAtFullLevel (probe.freezeBuffer().getSample (c, read % ringLength),
                                                                 probe.grainWindow()[191000 + i]))
                << "channel " << c << ", sample " << i;
    }
}

INSTANTIATE_TEST_SUITE_P (Kernels, GrainRead, ::testing::ValuesIn (VectorTargets::compiled()), targetName);
