#include "tests/engine/EngineProbe.h"
#include "processor/VectorTargets.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <vector>

// The engine at its heaviest setting: one stereo instance, 32 grains of
// 1000 ms, DRIFT 50 %, DETUNE 50 cents, LFO depth 50 %, frozen on a full ring
// of recorded noise and tones, with its generator seeded so that every run
// renders the same samples. Each measure runs once per instruction set the
// vector kernels are compiled for and this processor can run (Highway's
// dispatch forced to it), or for those named with --targets=AVX2,SSE4.
//
//   RealTimeFactor/<target>   seconds of audio per second of CPU at 48 kHz,
//                             over 60 s of audio in 512-sample blocks;
//                             repeated five times, with the median and the
//                             best and worst of the five.
//   WorstBlock/<target>/<rate>/<block size>
//                             the slowest processBlock as a fraction of the
//                             block's duration. The same seeded render runs
//                             five times; each block keeps its fastest time of
//                             the five (the machine's interruptions differ
//                             from run to run, the engine's own work repeats),
//                             and the largest of those is reported, with the
//                             99th percentile of a single run. At 48 kHz/64,
//                             96 kHz/32, 96 kHz/64 and 192 kHz/64.
//
// A summary table, one row per target, ends the output.
//
// Run it pinned to one core, for example:
//   taskset -c 5 build/benchmarks/engine/EngineBenchmark

namespace
{
    constexpr int numChannels = 2;
    constexpr juce::int64 seed = 20240611;

    struct BlockSetting
    {
        double sampleRate;
        int blockSize;
    };

    const BlockSetting worstBlockSettings[] = { { 48000.0, 64 }, { 96000.0, 32 }, { 96000.0, 64 }, { 192000.0, 64 } };

    // What the summary shows, by target name.
    struct Summary
    {
        std::map<std::pair<int, int>, double> worstFractions;   // by (rate in Hz, block size)
    };

    std::map<std::string, Summary> summaries;

    // A forcing that did not take would time the best target under another's
    // name: the measure stops the benchmark instead.
    void requireRunning (const VectorTargets::ScopedTarget& forced)
    {
        if (! forced.runs())
        {
            std::fprintf (stderr, "error: forcing %s did not take: %s\n", hwy::TargetName (forced.target),
                          VectorTargets::dispatched().c_str());
            std::exit (1);
        }
    }

    double cpuSeconds()
    {
        timespec now {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
        return (double) now.tv_sec + (double) now.tv_nsec * 1.0e-9;
    }

    // An instance at the benchmark's settings, frozen on recorded audio.
    std::unique_ptr<KryofalAudioProcessor> makeFrozenInstance (double sampleRate, int blockSize, int& sampleIndex)
    {
        auto processor = EngineTest::makePrepared (sampleRate, blockSize, numChannels, seed,
                                                   { { "GRAIN_COUNT", 32.0f }, { "GRAIN_SIZE", 1000.0f },
                                                     { "DRIFT", 50.0f }, { "DETUNE", 50.0f }, { "LFO_DEPTH", 50.0f } });

        // Fills the whole recording before the freeze.
        sampleIndex = EngineTest::run (*processor, 0, KryofalAudioProcessor::freezeBufferLength + blockSize,
                                       blockSize, EngineTest::toneAndNoise);
        EngineTest::setParameter (*processor, "FREEZE", 1.0f);
        return processor;
    }

    // The input keeps arriving while frozen (it is crossfaded away, but read).
    juce::AudioBuffer<float> makeInput (int start, int numSamples)
    {
        return EngineTest::makeBlock (numChannels, start, numSamples, EngineTest::toneAndNoise);
    }

    void realTimeFactor (benchmark::State& state, VectorTargets::Target target)
    {
        constexpr double sampleRate = 48000.0;
        constexpr int blockSize = 512;
        constexpr int audioSeconds = 60;
        const int numBlocks = audioSeconds * (int) sampleRate / blockSize;

        VectorTargets::ScopedTarget forced (target.bits);
        requireRunning (forced);
        int sampleIndex = 0;
        auto processor = makeFrozenInstance (sampleRate, blockSize, sampleIndex);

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

    void worstBlock (benchmark::State& state, VectorTargets::Target target, BlockSetting setting)
    {
        constexpr int audioSeconds = 20;
        constexpr int runs = 5;
        const int numBlocks = audioSeconds * (int) setting.sampleRate / setting.blockSize;
        const double blockSeconds = setting.blockSize / setting.sampleRate;

        VectorTargets::ScopedTarget forced (target.bits);
        requireRunning (forced);
        std::vector<double> fastest ((size_t) numBlocks, 1.0e9);
        std::vector<double> firstRun ((size_t) numBlocks);
        juce::MidiBuffer midi;
        double playingGrains = 0.0;

        for (auto _ : state)
        {
            for (int run = 0; run < runs; ++run)
            {
                int sampleIndex = 0;
                auto processor = makeFrozenInstance (setting.sampleRate, setting.blockSize, sampleIndex);
                const auto input = makeInput (sampleIndex, setting.blockSize);
                juce::AudioBuffer<float> block (numChannels, setting.blockSize);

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

        summaries[target.name].worstFractions[{ (int) setting.sampleRate, setting.blockSize }] = worst / blockSeconds;
    }

    // The targets asked for with --targets=A,B (removed from the arguments),
    // or every target this processor can run.
    std::vector<VectorTargets::Target> chooseTargets (int& argc, char** argv)
    {
        const char* option = "--targets=";
        std::vector<VectorTargets::Target> chosen;
        bool named = false;

        for (int i = 1; i < argc; ++i)
        {
            if (std::strncmp (argv[i], option, std::strlen (option)) != 0)
                continue;

            named = true;

            for (const auto& name : juce::StringArray::fromTokens (argv[i] + std::strlen (option), ",", {}))
            {
                const auto target = VectorTargets::find (name.trim().toStdString());

                if (target.bits == 0 || (target.bits & VectorTargets::processorMask()) == 0)
                    std::fprintf (stderr, "Skipping %s: not a target this processor can run (%s)\n",
                                  name.toRawUTF8(), VectorTargets::names (VectorTargets::supported()).c_str());
                else
                    chosen.push_back (target);
            }

            std::memmove (argv + i, argv + i + 1, sizeof (char*) * (size_t) (argc - i - 1));
            --argc;
            --i;
        }

        return named ? chosen : VectorTargets::supported();
    }

    // Keeps each target's median real-time factor for the summary, and
    // prints as usual.
    class SummaryReporter : public benchmark::ConsoleReporter
    {
    public:
        void ReportRuns (const std::vector<Run>& runs) override
        {
            const std::string prefix = "RealTimeFactor/";

            for (const auto& run : runs)
            {
                const auto& name = run.run_name.function_name;

                if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median" && name.rfind (prefix, 0) == 0)
                    medianFactors[name.substr (prefix.size())] = run.counters.at ("realtime_factor");
            }

            ConsoleReporter::ReportRuns (runs);
        }

        std::map<std::string, double> medianFactors;
    };
}

double largest (const std::vector<double>& values)     { return *std::max_element (values.begin(), values.end()); }
double smallest (const std::vector<double>& values)    { return *std::min_element (values.begin(), values.end()); }

int main (int argc, char** argv)
{
    // The parameter state needs the framework's message manager.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    const auto targets = chooseTargets (argc, argv);

    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    std::printf ("Targets compiled: %s; this processor runs: %s; measured: %s\n",
                 VectorTargets::names (VectorTargets::compiled()).c_str(),
                 VectorTargets::names (VectorTargets::supported()).c_str(),
                 VectorTargets::names (targets).c_str());

    for (const auto& target : targets)
    {
        benchmark::RegisterBenchmark (("RealTimeFactor/" + target.name).c_str(), realTimeFactor, target)
            ->Iterations (1)->Repetitions (5)->ReportAggregatesOnly (true)
            ->ComputeStatistics ("max", largest)->ComputeStatistics ("min", smallest)
            ->Unit (benchmark::kMillisecond);

        for (const auto& setting : worstBlockSettings)
        {
            const auto name = "WorstBlock/" + target.name + "/" + std::to_string ((int) setting.sampleRate / 1000)
                            + "kHz/" + std::to_string (setting.blockSize);
            benchmark::RegisterBenchmark (name.c_str(), worstBlock, target, setting)
                ->Iterations (1)->Unit (benchmark::kMillisecond);
        }
    }

    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();

    std::printf ("\n%-10s %18s %14s %14s %14s %15s\n", "target", "RTF 48 kHz (med)",
                 "worst 48k/64", "worst 96k/32", "worst 96k/64", "worst 192k/64");

    for (const auto& target : targets)
    {
        const auto& summary = summaries[target.name];
        std::printf ("%-10s %18.0f", target.name.c_str(), reporter.medianFactors[target.name]);

        for (const auto& setting : worstBlockSettings)
        {
            const auto found = summary.worstFractions.find ({ (int) setting.sampleRate, setting.blockSize });
            std::printf (" %13.1f%%", found == summary.worstFractions.end() ? 0.0 : 100.0 * found->second);
        }

        std::printf ("\n");
    }

    return 0;
}
