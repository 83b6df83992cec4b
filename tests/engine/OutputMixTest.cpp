#include "EngineProbe.h"

#include <gtest/gtest.h>

// The dry/wet mix that ends every block: MIX 0 gives back the input (after
// the mixer's own 50 ms ramp), MIX 100 the processed block alone. Mono works
// like stereo; a host buffer with more channels than the engine was prepared
// for leaves the extra channels untouched, and a block larger than the host
// announced is taken in pieces of the announced size.

namespace
{
    constexpr double sampleRate = 44100.0;

    std::unique_ptr<KryofalAudioProcessor> frozenOnRecording (float mix, juce::int64 seed, int& next, int numChannels = 2)
    {
        auto processor = EngineTest::makePrepared (sampleRate, 512, numChannels, seed, { { "MIX", mix }, { "DRIFT", 20.0f } });
        next = EngineTest::run (*processor, 0, 44100, 512, EngineTest::toneAndNoise, numChannels);
        EngineTest::setParameter (*processor, "FREEZE", 1.0f);
        next = EngineTest::run (*processor, next, 44100, 512, EngineTest::toneAndNoise, numChannels);
        return processor;
    }

    float otherSignal (int index, int channel)
    {
        return 0.3f * EngineTest::toneAndNoise (index * 3 + 17, channel + 1);
    }
}

TEST (DryWetMix, ZeroGivesBackTheInput)
{
    int next = 0;
    auto processor = frozenOnRecording (0.0f, 1, next);

    for (int b = 0; b < 8; ++b)
    {
        auto block = EngineTest::makeBlock (2, next, 512, otherSignal);
        const juce::AudioBuffer<float> input (block);
        EngineTest::process (*processor, block);
        next += 512;

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                ASSERT_EQ (block.getSample (c, i), input.getSample (c, i));
    }
}

TEST (DryWetMix, HundredGivesTheProcessedBlockAlone)
{
    // Two instances frozen alike; different input afterwards changes nothing
    // once the crossfade stands at 1.
    int next = 0, twinNext = 0;
    auto processor = frozenOnRecording (100.0f, 7, next);
    auto twin = frozenOnRecording (100.0f, 7, twinNext);

    for (int b = 0; b < 8; ++b)
    {
        auto block = EngineTest::makeBlock (2, next, 512, EngineTest::toneAndNoise);
        auto other = EngineTest::makeBlock (2, next, 512, otherSignal);
        EngineTest::process (*processor, block);
        EngineTest::process (*twin, other);
        next += 512;

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                ASSERT_EQ (block.getSample (c, i), other.getSample (c, i));
    }
}

TEST (DryWetMix, ZeroRampsOverFiftyMilliseconds)
{
    int next = 0;
    auto processor = frozenOnRecording (100.0f, 3, next);
    EngineTest::setParameter (*processor, "MIX", 0.0f);

    // Within the mixer's ramp of 2,205 samples the grains are still heard;
    // after it, only the input.
    int heard = 0;

    for (const int length : { 512, 512, 512, 512, 157, 512 })
    {
        auto block = EngineTest::makeBlock (2, next, length, otherSignal);
        const juce::AudioBuffer<float> input (block);
        EngineTest::process (*processor, block);
        const bool rampOver = next >= 44100 + 44100 + 2205;
        next += length;

        for (int i = 0; i < length; ++i)
        {
            const bool same = EngineTest::bitsOf (block.getSample (0, i)) == EngineTest::bitsOf (input.getSample (0, i));

            if (rampOver)
                ASSERT_TRUE (same) << "sample " << i;
            else
                heard += same ? 0 : 1;
        }
    }

    EXPECT_GT (heard, 2000);
}

TEST (DryWetMix, LiveAtHundredIsTheInput)
{
    auto processor = EngineTest::makePrepared (sampleRate, 512);
    auto block = EngineTest::makeBlock (2, 0, 512, EngineTest::toneAndNoise);
    const juce::AudioBuffer<float> input (block);
    EngineTest::process (*processor, block);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ (block.getSample (c, i), input.getSample (c, i));
}

//==============================================================================
TEST (Mono, RecordsAndFreezesOneChannel)
{
    int next = 0;
    auto processor = frozenOnRecording (100.0f, 5, next, 1);
    KryofalEngineProbe probe (*processor);

    EXPECT_EQ (probe.freezeBuffer().getNumChannels(), 1);
    EXPECT_TRUE (probe.isFrozen());

    auto block = EngineTest::makeBlock (1, next, 512, otherSignal);
    const juce::AudioBuffer<float> input (block);
    EngineTest::process (*processor, block);

    float energy = 0.0f;
    int differing = 0;

    for (int i = 0; i < 512; ++i)
    {
        energy += block.getSample (0, i) * block.getSample (0, i);
        differing += EngineTest::bitsOf (block.getSample (0, i)) != EngineTest::bitsOf (input.getSample (0, i)) ? 1 : 0;
    }

    EXPECT_GT (energy, 1.0f);
    EXPECT_EQ (differing, 512);
}

TEST (HostChannels, BeyondThePreparedOnesPassUntouched)
{
    int next = 0, twinNext = 0;
    auto processor = frozenOnRecording (60.0f, 9, next);
    auto twin = frozenOnRecording (60.0f, 9, twinNext);

    for (int b = 0; b < 4; ++b)
    {
        // Four channels where the engine was prepared for two.
        auto wide = EngineTest::makeBlock (4, next, 512, EngineTest::toneAndNoise);
        const juce::AudioBuffer<float> input (wide);
        auto narrow = EngineTest::makeBlock (2, next, 512, EngineTest::toneAndNoise);
        EngineTest::process (*processor, wide);
        EngineTest::process (*twin, narrow);
        next += 512;

        for (int i = 0; i < 512; ++i)
        {
            ASSERT_EQ (wide.getSample (0, i), narrow.getSample (0, i));
            ASSERT_EQ (wide.getSample (1, i), narrow.getSample (1, i));
            ASSERT_EQ (wide.getSample (2, i), input.getSample (2, i));
            ASSERT_EQ (wide.getSample (3, i), input.getSample (3, i));
        }
    }
}

TEST (HostBlocks, LargerThanAnnouncedAreTakenInAnnouncedPieces)
{
    // A host that breaks its word and sends 4 x the announced block must hear
    // exactly what four announced blocks would have given (and nothing may
    // overrun the mixer's dry copy, which ASan would catch).
    auto processor = EngineTest::makePrepared (sampleRate, 256, 2, 21, { { "MIX", 70.0f }, { "DRIFT", 30.0f } });
    auto twin = EngineTest::makePrepared (sampleRate, 256, 2, 21, { { "MIX", 70.0f }, { "DRIFT", 30.0f } });

    int next = 0;

    for (int b = 0; b < 120; ++b)
    {
        if (b == 60)
        {
            EngineTest::setParameter (*processor, "FREEZE", 1.0f);
            EngineTest::setParameter (*twin, "FREEZE", 1.0f);
        }

        auto large = EngineTest::makeBlock (2, next, 1024, EngineTest::toneAndNoise);
        EngineTest::process (*processor, large);

        for (int piece = 0; piece < 4; ++piece)
        {
            auto small = EngineTest::makeBlock (2, next + piece * 256, 256, EngineTest::toneAndNoise);
            EngineTest::process (*twin, small);

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 256; ++i)
                    ASSERT_EQ (EngineTest::bitsOf (large.getSample (c, piece * 256 + i)),
                               EngineTest::bitsOf (small.getSample (c, i)))
                        << "block " << b << " piece " << piece << " channel " << c << " sample " << i;
        }

        next += 1024;
    }

    EXPECT_TRUE (KryofalEngineProbe (*processor).isFrozen());
}
