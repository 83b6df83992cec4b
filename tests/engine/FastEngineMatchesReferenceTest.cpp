#include "EngineProbe.h"
#include "ReferenceEngine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

// The processor renders frozen runs of samples at a time, forms its channel
// means once per splice search and runs the candidates side by side, with
// AVX-512 forms of those loops where the processor has them. The reference
// engine does everything the plain way, one sample and one candidate at a
// time. Over seeded runs with freezes, releases, threshold freezes, reverse,
// geometry changes while frozen, reads across the ring's end and fast scan
// sweeps, every output sample must be the same to the last bit, with the
// AVX-512 loops and with the portable ones.

namespace
{
    struct Change
    {
        double seconds;
        const char* id;
        float value;
    };

    struct Scenario
    {
        const char* name;
        double sampleRate;
        int numChannels;
        int maxBlockSize;
        double seconds;
        juce::int64 seed;
        std::vector<Change> settings;   // applied before the first block
        std::vector<Change> changes;    // applied at the first block starting at or after their time
    };

    // Loud passages with quiet gaps, so that Threshold mode freezes and lets go.
    float signalWithGaps (int index, int channel, double sampleRate)
    {
        const double seconds = index / sampleRate;
        const double phase = std::fmod (seconds, 1.2);
        const float gain = phase < 0.6 ? 1.0f : (phase < 1.0 ? 0.002f : 0.0f);
        return gain * EngineTest::toneAndNoise (index, channel);
    }

    void PrintTo (const Scenario& scenario, std::ostream* os)
    {
        *os << scenario.name;
    }

    class FastEngineMatchesReference : public ::testing::TestWithParam<std::tuple<Scenario, bool>> {};
}

TEST_P (FastEngineMatchesReference, EverySampleBitForBit)
{
    const auto& scenario = std::get<0> (GetParam());
    const bool portable = std::get<1> (GetParam());
    auto processor = EngineTest::makePrepared (scenario.sampleRate, scenario.maxBlockSize,
                                               scenario.numChannels, scenario.seed);

    for (const auto& change : scenario.settings)
        EngineTest::setParameter (*processor, change.id, change.value);

    // Preparation reads the grain settings, so prepare again once they are set.
    KryofalEngineProbe (*processor).seed (scenario.seed);
    processor->prepareToPlay (scenario.sampleRate, scenario.maxBlockSize);

    if (portable)
        KryofalEngineProbe (*processor).usePortableKernels();

    ReferenceEngine reference (processor->parameters, scenario.seed);
    reference.prepare (scenario.sampleRate, scenario.maxBlockSize, scenario.numChannels);

    juce::Random blockSizes (scenario.seed + 1);
    const int totalSamples = (int) (scenario.seconds * scenario.sampleRate);
    size_t nextChange = 0;
    int grainStartsSeen = 0;

    for (int start = 0; start < totalSamples;)
    {
        while (nextChange < scenario.changes.size()
               && scenario.changes[nextChange].seconds * scenario.sampleRate <= start)
        {
            const auto& change = scenario.changes[nextChange++];
            EngineTest::setParameter (*processor, change.id, change.value);
        }

        // Block sizes vary, so that starts, ends and transitions fall anywhere.
        const int n = juce::jmin (totalSamples - start, 1 + blockSizes.nextInt (scenario.maxBlockSize));
        auto fast = EngineTest::makeBlock (scenario.numChannels, start, n, [&] (int index, int c)
        {
            return signalWithGaps (index, c, scenario.sampleRate);
        });
        juce::AudioBuffer<float> plain (fast);

        const int spawnCounterBefore = KryofalEngineProbe (*processor).spawnCounter();
        EngineTest::process (*processor, fast);
        reference.process (plain);

        if (KryofalEngineProbe (*processor).spawnCounter() < spawnCounterBefore)
            ++grainStartsSeen;

        for (int c = 0; c < scenario.numChannels; ++c)
        {
            const auto* a = fast.getReadPointer (c);
            const auto* b = plain.getReadPointer (c);

            if (std::memcmp (a, b, sizeof (float) * (size_t) n) != 0)
            {
                for (int i = 0; i < n; ++i)
                    ASSERT_EQ (EngineTest::bitsOf (a[i]), EngineTest::bitsOf (b[i]))
                        << "channel " << c << ", sample " << start + i << ": " << a[i] << " vs " << b[i];
            }
        }

        start += n;
    }

    EXPECT_GE (grainStartsSeen, 3) << "the run should exercise grain starts";
}

const Scenario scenarios[] =
{
    { "StereoDefaults", 48000.0, 2, 512, 3.0, 11,
      { { 0, "GRAIN_SIZE", 100.0f }, { 0, "DRIFT", 30.0f } },
      { { 0.4, "FREEZE", 1.0f }, { 2.2, "FREEZE", 0.0f }, { 2.5, "FREEZE", 1.0f } } },
    { "ReverseSwitchedWhileFrozen", 44100.0, 2, 256, 3.0, 12,
      { { 0, "GRAIN_SIZE", 120.0f }, { 0, "GRAIN_COUNT", 12.0f }, { 0, "DETUNE", 50.0f } },
      { { 0.3, "FREEZE", 1.0f }, { 1.1, "REVERSE", 1.0f }, { 2.0, "REVERSE", 0.0f }, { 2.6, "FREEZE", 0.0f } } },
    { "ReverseFromTheStartMono", 32000.0, 1, 300, 2.5, 13,
      { { 0, "REVERSE", 1.0f }, { 0, "GRAIN_SIZE", 90.0f }, { 0, "DRIFT", 70.0f }, { 0, "LFO_SHAPE", 1.0f },
        { 0, "LFO_RATE", 3.0f } },
      { { 0.2, "FREEZE", 1.0f }, { 1.8, "FREEZE", 0.0f }, { 2.0, "FREEZE", 1.0f } } },
    { "ManyLongGrainsRandomLfo", 22050.0, 2, 1024, 4.0, 14,
      { { 0, "GRAIN_SIZE", 1000.0f }, { 0, "GRAIN_COUNT", 32.0f }, { 0, "DRIFT", 50.0f },
        { 0, "DETUNE", 50.0f }, { 0, "LFO_SHAPE", 2.0f }, { 0, "LFO_RATE", 10.0f } },
      { { 0.5, "FREEZE", 1.0f }, { 3.5, "FREEZE", 0.0f } } },
    { "GeometryChangedWhileFrozen", 48000.0, 2, 128, 3.0, 15,
      { { 0, "GRAIN_SIZE", 200.0f }, { 0, "GRAIN_COUNT", 8.0f }, { 0, "DRIFT", 20.0f } },
      { { 0.3, "FREEZE", 1.0f }, { 0.9, "GRAIN_COUNT", 4.0f }, { 1.3, "GRAIN_SIZE", 60.0f },
        { 1.8, "GRAIN_COUNT", 16.0f }, { 2.2, "GRAIN_SIZE", 150.0f }, { 2.7, "MIX", 40.0f } } },
    { "ThresholdFreezesInTheGaps", 44100.0, 2, 512, 4.0, 16,
      { { 0, "MODE", 1.0f }, { 0, "THRESHOLD", -30.0f }, { 0, "GRAIN_SIZE", 80.0f },
        { 0, "DRIFT", 40.0f }, { 0, "LFO_DEPTH", 100.0f }, { 0, "LFO_RATE", 2.0f } },
      { { 2.0, "REVERSE", 1.0f }, { 3.0, "MIX", 70.0f } } },
    { "NoDriftNoDetune", 48000.0, 2, 64, 2.5, 17,
      { { 0, "GRAIN_SIZE", 70.0f }, { 0, "GRAIN_COUNT", 2.0f }, { 0, "DRIFT", 0.0f },
        { 0, "DETUNE", 0.0f }, { 0, "LFO_DEPTH", 0.0f } },
      { { 0.25, "FREEZE", 1.0f }, { 1.5, "FREEZE", 0.0f }, { 1.6, "FREEZE", 1.0f } } },
    // Frozen just after the recording went round the ring (4 s at 96 kHz):
    // the grains read across its end, forward and then reversed.
    { "ReadsAcrossTheRingsEnd", 96000.0, 2, 512, 5.5, 18,
      { { 0, "GRAIN_SIZE", 300.0f }, { 0, "GRAIN_COUNT", 16.0f }, { 0, "DRIFT", 60.0f }, { 0, "DETUNE", 30.0f } },
      { { 4.05, "FREEZE", 1.0f }, { 4.7, "REVERSE", 1.0f }, { 5.3, "FREEZE", 0.0f } } },
    // At 192 kHz a long grain, its read offset and the scan offset together
    // reach more than a whole ring beyond its start.
    { "HighRateLongGrains", 192000.0, 2, 2048, 3.0, 21,
      { { 0, "GRAIN_SIZE", 1000.0f }, { 0, "GRAIN_COUNT", 2.0f }, { 0, "DRIFT", 100.0f },
        { 0, "LFO_DEPTH", 100.0f }, { 0, "DETUNE", 50.0f } },
      { { 0.5, "FREEZE", 1.0f } } },
    // A deep, fast LFO sweeps the read positions faster than the grains move.
    { "FastDeepSweep", 44100.0, 2, 32, 2.0, 19,
      { { 0, "GRAIN_SIZE", 500.0f }, { 0, "GRAIN_COUNT", 20.0f }, { 0, "DRIFT", 100.0f },
        { 0, "LFO_DEPTH", 100.0f }, { 0, "LFO_RATE", 10.0f } },
      { { 0.3, "FREEZE", 1.0f }, { 1.2, "REVERSE", 1.0f } } },
    // Three channels: more than the AVX-512 run renders.
    { "ThreeChannels", 44100.0, 3, 400, 2.0, 20,
      { { 0, "GRAIN_SIZE", 150.0f }, { 0, "DRIFT", 25.0f } },
      { { 0.3, "FREEZE", 1.0f }, { 1.5, "FREEZE", 0.0f } } },
};

INSTANTIATE_TEST_SUITE_P (SeededRuns, FastEngineMatchesReference,
                          ::testing::Combine (::testing::ValuesIn (scenarios), ::testing::Bool()),
                          [] (const ::testing::TestParamInfo<std::tuple<Scenario, bool>>& run)
                          {
                              return std::string (std::get<0> (run.param).name)
                                   + (std::get<1> (run.param) ? "Portable" : "Widest");
                          });
