#include "processor/SpliceSearch.h"
#include "processor/VectorTargets.h"
#include "tests/engine/EngineProbe.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

// One splice search at a grain start, 1000 ms grains, stereo, per sample rate
// and per instruction set this processor has:
//
//   Kept    a search at a grain start while frozen whose template was not
//           searched ahead: the channel means and energies around the
//           nominal start were formed before (ahead of the first search, or
//           by the search before), so only the template products,
//           correlations and the best candidate are left. (A start whose
//           template was searched ahead, over the blocks before it, has
//           next to nothing left.)
//   Fresh   a search that forms everything itself: means, energies and then
//           the above (what one search cost before the means and energies
//           were kept).
//
// Run it pinned to one core, for example:
//   taskset -c 3 build/benchmarks/engine/SpliceSearchBenchmark
// KRYOFAL_TARGET=AVX2 (or SSE4, ...) times one instruction set only.

namespace
{
    constexpr int numChannels = 2;

    struct Setup
    {
        juce::AudioBuffer<float> ring { numChannels, KryofalAudioProcessor::freezeBufferLength };
        float spliceTemplates[2][SpliceSearch::templateLength] {};

        Setup()
        {
            for (int c = 0; c < numChannels; ++c)
                for (int i = 0; i < ring.getNumSamples(); ++i)
                    ring.setSample (c, i, EngineTest::toneAndNoise (i, c));

            for (int t = 0; t < 2; ++t)
                for (int j = 0; j < SpliceSearch::templateLength; ++j)
                    spliceTemplates[t][j] = 0.5f * (ring.getSample (0, 1000 + 500 * t + j)
                                                    + ring.getSample (1, 1000 + 500 * t + j));
        }
    };

    const Setup& setup()
    {
        static const Setup instance;
        return instance;
    }

    void search (benchmark::State& state, std::int64_t target, int sampleRate, bool keep)
    {
        VectorTargets::ScopedTarget forced (target);
        VectorTargets::exitUnlessRunning (forced);

        const auto& s = setup();
        const int grainSizeSamples = sampleRate;
        const int nominalStart = 200000 - grainSizeSamples;

        SpliceSearch spliceSearch;
        spliceSearch.prepare (grainSizeSamples);
        juce::ScopedNoDenormals noDenormals;

        SpliceSearch::Key key;
        key.nominalStart = nominalStart;
        key.grainSizeSamples = grainSizeSamples;
        key.numChannels = numChannels;
        key.ringLength = s.ring.getNumSamples();
        key.reverse = false;

        // Two templates in turn, so that no search finds its own template
        // already searched.
        int which = 0;

        for (auto _ : state)
        {
            // A new recording generation keeps nothing from the search before.
            if (! keep)
                ++key.recordingGeneration;

            benchmark::DoNotOptimize (spliceSearch.findOffset (s.ring, key, s.spliceTemplates[which]));
            which = 1 - which;
        }

        state.counters["candidates"] = (double) spliceSearch.candidatesFormed();
    }
}

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    const char* only = std::getenv ("KRYOFAL_TARGET");

    for (const auto& target : VectorTargets::supported())
    {
        if (only != nullptr && VectorTargets::find (only).bits != target.bits)
            continue;

        for (const int rate : { 48000, 96000, 192000 })
        {
            for (const bool keep : { true, false })
            {
                const auto name = target.name + (keep ? "/Kept/" : "/Fresh/") + std::to_string (rate);
                benchmark::RegisterBenchmark (name.c_str(), search, target.bits, rate, keep)
                    ->Repetitions (9)->ReportAggregatesOnly (true)->Unit (benchmark::kMicrosecond);
            }
        }
    }

    std::printf ("Skipped (not on this processor): %s\n", VectorTargets::names (VectorTargets::unsupported()).c_str());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
