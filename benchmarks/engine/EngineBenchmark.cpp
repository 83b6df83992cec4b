#include "tests/engine/EngineProbe.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <vector>

// The engine at its heaviest setting: one stereo instance at 48 kHz, 32 grains
// of 1000 ms, DRIFT 50 %, DETUNE 50 cents, LFO depth 50 %, frozen on eight
// seconds of recorded noise and tones, with its generator seeded so that every
// run renders the same samples.
//
//   RealTimeFactor   seconds of audio per second of CPU, over 60 s of audio
//                    in 512-sample blocks; repeated five times, with the
//                    median and the best and worst of the five.
//   WorstBlock       the slowest 64-sample processBlock as a fraction of the
//                    block's duration (1.33 ms). The same seeded render runs
//                    five times; each block keeps its fastest time of the
//                    five (the machine's interruptions differ from run to run,
//                    the engine's own work repeats), and the largest of those
//                    is reported, with the 99th percentile of a single run.
//
// Run it pinned to one core, for example:
//   taskset -c 3 build/benchmarks/engine/EngineBenchmark

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int numChannels = 2;
    constexpr juce::int64 seed = 20240611;

    double cpuSeconds()
    {
        timespec now {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
        return (double) now.tv_sec + (double) now.tv_nsec * 1.0e-9;
    }

    // An instance at the benchmark's settings, frozen on recorded audio.
    std::unique_ptr<KryofalAudioProcessor> makeFrozenInstance (int blockSize, int& sampleIndex)
    {
        auto processor = EngineTest::makePrepared (sampleRate, blockSize, numChannels, seed,
                                                   { { "GRAIN_COUNT", 32.0f }, { "GRAIN_SIZE", 1000.0f },
                                                     { "DRIFT", 50.0f }, { "DETUNE", 50.0f }, { "LFO_DEPTH", 50.0f } });

        // Fills the whole recording before the freeze.
        sampleIndex = EngineTest::run (*processor, 0, 8 * (int) sampleRate + blockSize, blockSize, EngineTest::toneAndNoise);
        EngineTest::setParameter (*processor, "FREEZE", 1.0f);
        return processor;
    }

    // The input keeps arriving while frozen (it is crossfaded away, but read).
    juce::AudioBuffer<float> makeInput (int start, int numSamples)
    {
        return EngineTest::makeBlock (numChannels, start, numSamples, EngineTest::toneAndNoise);
    }

    void RealTimeFactor (benchmark::State& state)
    {
        constexpr int blockSize = 512;
        constexpr int audioSeconds = 60;
        const int numBlocks = audioSeconds * (int) sampleRate / blockSize;

        int sampleIndex = 0;
        auto processor = makeFrozenInstance (blockSize, sampleIndex);

        // One period of input, reused: the engine reads it but does not keep it.
        const auto input = makeInput (sampleIndex, blockSize);
        juce::AudioBuffer<float> block (numChannels, blockSize);
        juce::MidiBuffer midi;
        double cpu = 0.0;

        for (auto _ : state)
        {
            const double before = cpuSeconds();

            for (int b = 0; b < numBlocks; ++b)
            {
                block.makeCopyOf (input, true);
                processor->processBlock (block, midi);
            }

            cpu = cpuSeconds() - before;
            benchmark::DoNotOptimize (block.getReadPointer (0));
        }

        state.counters["audio_seconds"] = audioSeconds;
        state.counters["cpu_seconds"] = cpu;
        state.counters["realtime_factor"] = audioSeconds / cpu;
    }

    void WorstBlock (benchmark::State& state)
    {
        constexpr int blockSize = 64;
        constexpr int audioSeconds = 30;
        constexpr int runs = 5;
        const int numBlocks = audioSeconds * (int) sampleRate / blockSize;
        const double blockSeconds = blockSize / sampleRate;

        std::vector<double> fastest ((size_t) numBlocks, 1.0e9);
        std::vector<double> firstRun ((size_t) numBlocks);
        juce::MidiBuffer midi;
        double playingGrains = 0.0;

        for (auto _ : state)
        {
            for (int run = 0; run < runs; ++run)
            {
                int sampleIndex = 0;
                auto processor = makeFrozenInstance (blockSize, sampleIndex);
                const auto input = makeInput (sampleIndex, blockSize);
                juce::AudioBuffer<float> block (numChannels, blockSize);

                for (int b = 0; b < numBlocks; ++b)
                {
                    block.makeCopyOf (input, true);

                    const auto before = std::chrono::steady_clock::now();
                    processor->processBlock (block, midi);
                    const auto after = std::chrono::steady_clock::now();

                    const double seconds = std::chrono::duration<double> (after - before).count();
                    fastest[(size_t) b] = std::min (fastest[(size_t) b], seconds);

                    if (run == 0)
                    {
                        firstRun[(size_t) b] = seconds;
                        KryofalEngineProbe probe (*processor);

                        for (int k = 0; k < KryofalAudioProcessor::maxGrains; ++k)
                            playingGrains += probe.grain (k).inUse ? 1.0 : 0.0;
                    }
                }

                benchmark::DoNotOptimize (block.getReadPointer (0));
            }
        }

        std::sort (firstRun.begin(), firstRun.end());
        const double worst = *std::max_element (fastest.begin(), fastest.end());
        const double percentile99 = firstRun[(size_t) (0.99 * (numBlocks - 1))];

        state.counters["block_ms"] = blockSeconds * 1000.0;
        state.counters["worst_of_fastest_ms"] = worst * 1000.0;
        state.counters["worst_of_fastest_fraction"] = worst / blockSeconds;
        state.counters["single_run_p99_ms"] = percentile99 * 1000.0;
        state.counters["single_run_p99_fraction"] = percentile99 / blockSeconds;
        state.counters["single_run_max_fraction"] = firstRun.back() / blockSeconds;
        state.counters["mean_playing_grains"] = playingGrains / numBlocks;
    }
}

double largest (const std::vector<double>& values)     { return *std::max_element (values.begin(), values.end()); }
double smallest (const std::vector<double>& values)    { return *std::min_element (values.begin(), values.end()); }

BENCHMARK (RealTimeFactor)->Iterations (1)->Repetitions (5)->ReportAggregatesOnly (true)
                          ->ComputeStatistics ("max", largest)->ComputeStatistics ("min", smallest)
                          ->Unit (benchmark::kMillisecond);
BENCHMARK (WorstBlock)->Iterations (1)->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    // The parameter state needs the framework's message manager.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
