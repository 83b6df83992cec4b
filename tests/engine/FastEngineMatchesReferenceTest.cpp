#include "EngineProbe.h"
#include "ReferenceEngine.h"
#include "processor/VectorTargets.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

// The processor renders frozen runs of samples at a time with vector kernels
// compiled for every instruction set, forms its channel means once per splice
// search and runs the candidates side by side. The reference engine does
// everything the plain way, one sample and one candidate at a time. Over
// seeded runs with freezes, releases, threshold freezes, reverse, geometry
// changes while frozen, reads across the ring's end, fast scan sweeps and
// long grains at high sample rates, every output sample must be the same to
// the last bit, at every instruction set the kernels are compiled for and this
// processor can run (the others are reported as skipped).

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

    // Feeds a scenario's signal, settings and changes, in its varying block
    // sizes, to a processor (whose parameters the reference engine reads too),
    // handing each block to `process`. Returns the output, block after block.
    template <typename Process>
    std::vector<juce::AudioBuffer<float>> render (const Scenario& scenario, KryofalAudioProcessor& processor,
                                                  Process&& process)
    {
        juce::Random blockSizes (scenario.seed + 1);
        const int totalSamples = (int) (scenario.seconds * scenario.sampleRate);
        size_t nextChange = 0;
        std::vector<juce::AudioBuffer<float>> output;

        for (int start = 0; start < totalSamples;)
        {
            while (nextChange < scenario.changes.size()
                   && scenario.changes[nextChange].seconds * scenario.sampleRate <= start)
            {
                const auto& change = scenario.changes[nextChange++];
                EngineTest::setParameter (processor, change.id, change.value);
            }

            // Block sizes vary, so that starts, ends and transitions fall anywhere.
            const int n = juce::jmin (totalSamples - start, 1 + blockSizes.nextInt (scenario.maxBlockSize));
            auto block = EngineTest::makeBlock (scenario.numChannels, start, n, [&] (int index, int c)
            {
                return signalWithGaps (index, c, scenario.sampleRate);
            });

            process (block);
            output.push_back (std::move (block));
            start += n;
        }

        return output;
    }

    std::unique_ptr<KryofalAudioProcessor> makeProcessor (const Scenario& scenario)
    {
        auto processor = EngineTest::makePrepared (scenario.sampleRate, scenario.maxBlockSize,
                                                   scenario.numChannels, scenario.seed);

        for (const auto& change : scenario.settings)
            EngineTest::setParameter (*processor, change.id, change.value);

        // Preparation reads the grain settings, so prepare again once they are set.
        KryofalEngineProbe (*processor).seed (scenario.seed);
        processor->prepareToPlay (scenario.sampleRate, scenario.maxBlockSize);
        return processor;
    }

    // The reference engine's output for a scenario. It is the same whatever
    // the instruction set, and slow, so it is kept for the targets after the
    // first (the targets of one scenario run one after another).
    const std::vector<juce::AudioBuffer<float>>& referenceOutput (const Scenario& scenario)
    {
        static std::string renderedName;
        static std::vector<juce::AudioBuffer<float>> rendered;

        if (renderedName != scenario.name)
        {
            auto parameterSource = makeProcessor (scenario);
            ReferenceEngine reference (parameterSource->parameters, scenario.seed);
            reference.prepare (scenario.sampleRate, scenario.maxBlockSize, scenario.numChannels);

            rendered = render (scenario, *parameterSource, [&] (juce::AudioBuffer<float>& block)
            {
                reference.process (block);
            });
            renderedName = scenario.name;
        }

        return rendered;
    }

    class FastEngineMatchesReference : public ::testing::TestWithParam<std::tuple<Scenario, VectorTargets::Target>> {};
}

TEST_P (FastEngineMatchesReference, EverySampleBitForBit)
{
    const auto& scenario = std::get<0> (GetParam());
    const auto& target = std::get<1> (GetParam());

    if ((target.bits & VectorTargets::processorMask()) == 0)
        GTEST_SKIP() << "this processor cannot run " << target.name;

    const auto& expected = referenceOutput (scenario);

    VectorTargets::ScopedTarget forced (target.bits);
    ASSERT_TRUE (forced.runs()) << forced.failure();
    auto processor = makeProcessor (scenario);
    int grainStartsSeen = 0;

    const auto output = render (scenario, *processor, [&] (juce::AudioBuffer<float>& block)
    {
        const int spawnCounterBefore = KryofalEngineProbe (*processor).spawnCounter();
        EngineTest::process (*processor, block);

        if (KryofalEngineProbe (*processor).spawnCounter() < spawnCounterBefore)
            ++grainStartsSeen;
    });

    ASSERT_EQ (output.size(), expected.size());

    for (size_t b = 0, start = 0; b < output.size(); start += (size_t) output[b].getNumSamples(), ++b)
    {
        const int n = output[b].getNumSamples();

        for (int c = 0; c < scenario.numChannels; ++c)
        {
            const auto* fast = output[b].getReadPointer (c);
            const auto* plain = expected[b].getReadPointer (c);

            if (std::memcmp (fast, plain, sizeof (float) * (size_t) n) != 0)
            {
                for (int i = 0; i < n; ++i)
                    ASSERT_EQ (EngineTest::bitsOf (fast[i]), EngineTest::bitsOf (plain[i]))
                        << "channel " << c << ", sample " << start + (size_t) i << ": " << fast[i] << " vs " << plain[i];
            }
        }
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
    // The fastest sweeps there are: random steps of the whole drift range ten
    // times a second, each crossed in 15 ms, over a ring recorded all the way
    // round, so that a vector's reads lie hundreds of samples apart and
    // across the ring's end, forward and reversed.
    { "DeepRandomStepsAcrossTheRingsEnd", 48000.0, 2, 512, 9.0, 24,
      { { 0, "GRAIN_SIZE", 1000.0f }, { 0, "GRAIN_COUNT", 32.0f }, { 0, "DRIFT", 100.0f }, { 0, "DETUNE", 50.0f },
        { 0, "LFO_DEPTH", 100.0f }, { 0, "LFO_SHAPE", 2.0f }, { 0, "LFO_RATE", 10.0f } },
      { { 8.05, "FREEZE", 1.0f }, { 8.6, "REVERSE", 1.0f } } },
    // Three channels: a pair and a single channel in the vector kernels.
    { "ThreeChannels", 44100.0, 3, 400, 2.0, 20,
      { { 0, "GRAIN_SIZE", 150.0f }, { 0, "DRIFT", 25.0f } },
      { { 0.3, "FREEZE", 1.0f }, { 1.5, "FREEZE", 0.0f } } },
    // The heaviest setting at high rates: 32 grains of 1000 ms, so that grain
    // starts search across a quarter of a second each way.
    { "ManyLongGrains96k", 96000.0, 2, 256, 3.4, 22,
      { { 0, "GRAIN_SIZE", 1000.0f }, { 0, "GRAIN_COUNT", 32.0f }, { 0, "DRIFT", 50.0f },
        { 0, "DETUNE", 50.0f }, { 0, "LFO_DEPTH", 50.0f } },
      { { 1.1, "FREEZE", 1.0f }, { 2.8, "REVERSE", 1.0f } } },
    { "ManyLongGrains192k", 192000.0, 2, 512, 2.8, 23,
      { { 0, "GRAIN_SIZE", 1000.0f }, { 0, "GRAIN_COUNT", 32.0f }, { 0, "DRIFT", 50.0f },
        { 0, "DETUNE", 50.0f }, { 0, "LFO_DEPTH", 50.0f }, { 0, "LFO_SHAPE", 1.0f }, { 0, "LFO_RATE", 2.0f } },
      { { 1.1, "FREEZE", 1.0f }, { 2.6, "FREEZE", 0.0f } } },
};

// Every compiled target; those this processor cannot run are skipped, and say so.
INSTANTIATE_TEST_SUITE_P (SeededRuns, FastEngineMatchesReference,
                          ::testing::Combine (::testing::ValuesIn (scenarios),
                                              ::testing::ValuesIn (VectorTargets::compiled())),
                          [] (const ::testing::TestParamInfo<std::tuple<Scenario, VectorTargets::Target>>& run)
                          {
                              return std::string (std::get<0> (run.param).name) + "_" + std::get<1> (run.param).name;
                          });
