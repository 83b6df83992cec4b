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
#include <optional>
#include <regex>
#include <sstream>
#include <vector>

// The freeze engine's speed: one stereo instance, 32 grains of 1000 ms,
// DETUNE 50 cents, frozen on a full ring of recorded noise and tones, with its
// generator seeded so that every run renders the same samples. What drives
// the cost is how fast the grains' reads move through the ring: the LFO's
// rate, shape and depth, DRIFT, and the direction. The default setting is
// LFO 0.5 Hz sine, depth 50 %, DRIFT 50 %, forward. Each measure runs once
// per instruction set the vector kernels are compiled for and this processor
// can run (Highway's dispatch forced to it, and checked to run it), or for
// those named with --targets=AVX2,SSE4.
//
// Part "default", at the default setting:
//   RealTimeFactor/<target>/default
//                        seconds of audio per second of CPU at 48 kHz, over
//                        60 s of audio from the engage in 512-sample blocks;
//                        repeated five times, with the median and the best
//                        and worst of the five.
//   WorstBlock/<target>/default/<rate>/<block size>
//                        the slowest processBlock as a fraction of the
//                        block's duration. The same seeded render (20 s of
//                        audio) runs five times; each block keeps its fastest
//                        time of the five (the machine's interruptions differ
//                        from run to run, the engine's own work repeats), and
//                        the largest of those is reported, with the 99th
//                        percentile of a single run. At 48 kHz/64, 96 kHz/32,
//                        96 kHz/64 and 192 kHz/64.
//
// Part "sweep": LFO rate 0.5, 2 and 10 Hz x shape sine, triangle and random x
// depth 50 and 100 % x DRIFT 50 and 100 % x forward and reversed, 72 rows:
//   Sweep/<target>/<row> the real-time factor at 48 kHz/512 over 10 s of audio
//                        (a whole number of LFO cycles at each rate) after 2 s
//                        frozen (all 32 grains playing), the fastest of three
//                        identical renders. Shorter than the main figure, but
//                        steady enough to rank the rows; the slowest row is
//                        the target's heaviest setting.
//
// Part "heaviest", at each target's heaviest setting (from the sweep, or
// named with --heaviest=<row>):
//   RealTimeFactor/<target>/heaviest   as the default's.
//   Alternate/<target>/<block size>    the heaviest and the default setting
//                        in turn, 10 s of audio each, five rounds, at 48 kHz in
//                        512- and 64-sample blocks: the median of the rounds'
//                        ratios of the heaviest's real-time factor to the
//                        default's.
//   WorstBlock/<target>/heaviest/<rate>/<block size>   as the default's.
//
// A summary ends the output: the sweep's table with each target's heaviest
// row, and one line per target and setting for the README.
//
// Options (before Google Benchmark's own):
//   --targets=AVX2,SSE4     only these instruction sets
//   --parts=sweep,heaviest  only these parts (default, sweep, heaviest)
//   --rows=<regex>          only the sweep's rows whose name matches, e.g.
//                           --rows='^10Hz/random'
//   --heaviest=<row>        take this row as the heaviest (and skip the sweep
//                           unless asked for), e.g.
//                           --heaviest=10Hz/random/depth100/drift100/reverse
//
// Run it pinned to one core, for example:
//   taskset -c 5 build/benchmarks/engine/EngineBenchmark
// or, for a quick look at one target and a few rows:
//   taskset -c 5 build/benchmarks/engine/EngineBenchmark --targets=AVX2 --parts=sweep --rows='^10Hz/random'

namespace
{
    constexpr int numChannels = 2;
    constexpr juce::int64 seed = 20240611;

    //==============================================================================
    // The settings that drive the cost; the rest stay at 32 grains of 1000 ms
    // and DETUNE 50 cents.
    struct Setting
    {
        float lfoRateHz = 0.5f;
        int lfoShape = 0;           // 0 sine, 1 triangle, 2 random
        float lfoDepth = 50.0f;     // %
        float drift = 50.0f;        // %
        bool reverse = false;

        // "0.5Hz/sine/depth50/drift50/forward"
        std::string name() const
        {
            std::ostringstream text;
            text << lfoRateHz << "Hz/" << shapeNames[lfoShape] << "/depth" << lfoDepth << "/drift" << drift
                 << (reverse ? "/reverse" : "/forward");
            return text.str();
        }

        static std::optional<Setting> fromName (const std::string& text)
        {
            for (const auto& setting : sweep())
                if (setting.name() == text)
                    return setting;

            return std::nullopt;
        }

        // Every row of the sweep, the default first.
        static std::vector<Setting> sweep()
        {
            std::vector<Setting> rows;

            for (const float rate : { 0.5f, 2.0f, 10.0f })
                for (const int shape : { 0, 1, 2 })
                    for (const float depth : { 50.0f, 100.0f })
                        for (const float drift : { 50.0f, 100.0f })
                            for (const bool reverse : { false, true })
                                rows.push_back ({ rate, shape, depth, drift, reverse });

            return rows;
        }

        static constexpr const char* shapeNames[] = { "sine", "triangle", "random" };
    };

    const Setting defaultSetting;

    struct BlockSetting
    {
        double sampleRate;
        int blockSize;
    };

    const BlockSetting worstBlockSettings[] = { { 48000.0, 64 }, { 96000.0, 32 }, { 96000.0, 64 }, { 192000.0, 64 } };

    constexpr double sweepSeconds = 10.0;
    constexpr double warmUpSeconds = 2.0;
    constexpr int sweepRenders = 3;
    constexpr int alternateRounds = 5;
    constexpr double alternateSeconds = 10.0;
    const int alternateBlockSizes[] = { 512, 64 };

    //==============================================================================
    // What the summary shows, by target name.
    struct Results
    {
        std::map<std::string, double> sweep;                                        // by row
        std::map<std::string, double> medianFactors;                                // by "default"/"heaviest"
        std::map<std::string, std::map<std::pair<int, int>, double>> worstFractions; // by setting, (rate, block size)
        std::map<int, double> ratios;                                               // by block size
        Setting heaviest;
        bool heaviestKnown = false;
    };

    std::map<std::string, Results> results;

    double cpuSeconds()
    {
        timespec now {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
        return (double) now.tv_sec + (double) now.tv_nsec * 1.0e-9;
    }

    double median (std::vector<double> values)
    {
        std::sort (values.begin(), values.end());
        return values[values.size() / 2];
    }

    //==============================================================================
    // An instance at a setting, frozen on recorded audio, with the input it
    // keeps receiving while frozen (crossfaded away, but read): one block of
    // it, reused.
    struct FrozenInstance
    {
        FrozenInstance (const Setting& setting, double sampleRate, int size) : blockSize (size)
        {
            processor = EngineTest::makePrepared (sampleRate, blockSize, numChannels, seed,
                                                  { { "GRAIN_COUNT", 32.0f }, { "GRAIN_SIZE", 1000.0f },
                                                    { "DETUNE", 50.0f }, { "DRIFT", setting.drift },
                                                    { "LFO_RATE", setting.lfoRateHz },
                                                    { "LFO_SHAPE", (float) setting.lfoShape },
                                                    { "LFO_DEPTH", setting.lfoDepth },
                                                    { "REVERSE", setting.reverse ? 1.0f : 0.0f } });

            // Fills the whole recording before the freeze.
            const int sampleIndex = EngineTest::run (*processor, 0, KryofalAudioProcessor::freezeBufferLength + blockSize,
                                                     blockSize, EngineTest::toneAndNoise);
            EngineTest::setParameter (*processor, "FREEZE", 1.0f);
            input = EngineTest::makeBlock (numChannels, sampleIndex, blockSize, EngineTest::toneAndNoise);
            block.setSize (numChannels, blockSize);
        }

        void processOneBlock()
        {
            block.makeCopyOf (input, true);
            processor->processBlock (block, midi);
        }

        // Renders `seconds` of audio; returns the CPU seconds it took.
        double render (double seconds)
        {
            const int numBlocks = (int) (seconds * processor->getSampleRate()) / blockSize;
            const double before = cpuSeconds();

            for (int b = 0; b < numBlocks; ++b)
                processOneBlock();

            const double cpu = cpuSeconds() - before;
            benchmark::DoNotOptimize (block.getReadPointer (0));
            return cpu;
        }

        std::unique_ptr<KryofalAudioProcessor> processor;
        int blockSize;
        juce::AudioBuffer<float> input, block;
        juce::MidiBuffer midi;
    };

    //==============================================================================
    void realTimeFactor (benchmark::State& state, VectorTargets::Target target, Setting setting, std::string label)
    {
        constexpr double audioSeconds = 60.0;

        VectorTargets::ScopedTarget forced (target.bits);
        VectorTargets::exitUnlessRunning (forced);
        FrozenInstance instance (setting, 48000.0, 512);
        double cpu = 0.0;

        for (auto _ : state)
            cpu = instance.render (audioSeconds);

        state.SetLabel (label + " " + setting.name());
        state.counters["audio_seconds"] = audioSeconds;
        state.counters["cpu_seconds"] = cpu;
        state.counters["realtime_factor"] = audioSeconds / cpu;
    }

    void worstBlock (benchmark::State& state, VectorTargets::Target target, Setting setting, std::string label,
                     BlockSetting blockSetting)
    {
        constexpr int audioSeconds = 20;
        constexpr int runs = 5;
        const int numBlocks = audioSeconds * (int) blockSetting.sampleRate / blockSetting.blockSize;
        const double blockSeconds = blockSetting.blockSize / blockSetting.sampleRate;

        VectorTargets::ScopedTarget forced (target.bits);
        VectorTargets::exitUnlessRunning (forced);
        std::vector<double> fastest ((size_t) numBlocks, 1.0e9);
        std::vector<double> firstRun ((size_t) numBlocks);
        double playingGrains = 0.0;

        for (auto _ : state)
        {
            for (int run = 0; run < runs; ++run)
            {
                FrozenInstance instance (setting, blockSetting.sampleRate, blockSetting.blockSize);

                for (int b = 0; b < numBlocks; ++b)
                {
                    const auto before = std::chrono::steady_clock::now();
                    instance.processOneBlock();
                    const auto after = std::chrono::steady_clock::now();

                    const double seconds = std::chrono::duration<double> (after - before).count();
                    fastest[(size_t) b] = std::min (fastest[(size_t) b], seconds);

                    if (run == 0)
                    {
                        firstRun[(size_t) b] = seconds;
                        KryofalEngineProbe probe (*instance.processor);

                        for (int k = 0; k < KryofalAudioProcessor::maxGrains; ++k)
                            playingGrains += probe.grain (k).inUse ? 1.0 : 0.0;
                    }
                }

                benchmark::DoNotOptimize (instance.block.getReadPointer (0));
            }
        }

        std::sort (firstRun.begin(), firstRun.end());
        const double worst = *std::max_element (fastest.begin(), fastest.end());
        const double percentile99 = firstRun[(size_t) (0.99 * (numBlocks - 1))];

        state.SetLabel (label + " " + setting.name());
        state.counters["block_ms"] = blockSeconds * 1000.0;
        state.counters["worst_of_fastest_ms"] = worst * 1000.0;
        state.counters["worst_of_fastest_fraction"] = worst / blockSeconds;
        state.counters["single_run_p99_ms"] = percentile99 * 1000.0;
        state.counters["single_run_p99_fraction"] = percentile99 / blockSeconds;
        state.counters["single_run_max_fraction"] = firstRun.back() / blockSeconds;
        state.counters["mean_playing_grains"] = playingGrains / numBlocks;

        results[target.name].worstFractions[label][{ (int) blockSetting.sampleRate, blockSetting.blockSize }]
            = worst / blockSeconds;
    }

    void sweepRow (benchmark::State& state, VectorTargets::Target target, Setting setting)
    {
        VectorTargets::ScopedTarget forced (target.bits);
        VectorTargets::exitUnlessRunning (forced);
        double fastest = 1.0e9;

        for (auto _ : state)
        {
            for (int r = 0; r < sweepRenders; ++r)
            {
                FrozenInstance instance (setting, 48000.0, 512);
                instance.render (warmUpSeconds);
                fastest = std::min (fastest, instance.render (sweepSeconds));
            }
        }

        state.counters["realtime_factor"] = sweepSeconds / fastest;
        results[target.name].sweep[setting.name()] = sweepSeconds / fastest;
    }

    void alternate (benchmark::State& state, VectorTargets::Target target, Setting heaviest, int blockSize)
    {
        VectorTargets::ScopedTarget forced (target.bits);
        VectorTargets::exitUnlessRunning (forced);
        FrozenInstance standard (defaultSetting, 48000.0, blockSize);
        FrozenInstance heavy (heaviest, 48000.0, blockSize);
        standard.render (warmUpSeconds);
        heavy.render (warmUpSeconds);

        std::vector<double> ratios, standardFactors, heavyFactors;

        for (auto _ : state)
        {
            for (int round = 0; round < alternateRounds; ++round)
            {
                const double standardCpu = standard.render (alternateSeconds);
                const double heavyCpu = heavy.render (alternateSeconds);
                ratios.push_back (standardCpu / heavyCpu);
                standardFactors.push_back (alternateSeconds / standardCpu);
                heavyFactors.push_back (alternateSeconds / heavyCpu);
            }
        }

        state.SetLabel ("heaviest " + heaviest.name());
        state.counters["default_realtime_factor"] = median (standardFactors);
        state.counters["heaviest_realtime_factor"] = median (heavyFactors);
        state.counters["heaviest_to_default"] = median (ratios);
        results[target.name].ratios[blockSize] = median (ratios);
    }

    //==============================================================================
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
                {
                    const auto rest = name.substr (prefix.size());
                    const auto slash = rest.find ('/');
                    results[rest.substr (0, slash)].medianFactors[rest.substr (slash + 1)]
                        = run.counters.at ("realtime_factor");
                }
            }

            ConsoleReporter::ReportRuns (runs);
        }
    };

    double largest (const std::vector<double>& values)     { return *std::max_element (values.begin(), values.end()); }
    double smallest (const std::vector<double>& values)    { return *std::min_element (values.begin(), values.end()); }

    void registerRealTimeFactor (const VectorTargets::Target& target, const Setting& setting, const std::string& label)
    {
        benchmark::RegisterBenchmark (("RealTimeFactor/" + target.name + "/" + label).c_str(), realTimeFactor,
                                      target, setting, label)
            ->Iterations (1)->Repetitions (5)->ReportAggregatesOnly (true)
            ->ComputeStatistics ("max", largest)->ComputeStatistics ("min", smallest)
            ->Unit (benchmark::kMillisecond);
    }

    void registerWorstBlocks (const VectorTargets::Target& target, const Setting& setting, const std::string& label)
    {
        for (const auto& blockSetting : worstBlockSettings)
        {
            const auto name = "WorstBlock/" + target.name + "/" + label + "/"
                            + std::to_string ((int) blockSetting.sampleRate / 1000) + "kHz/"
                            + std::to_string (blockSetting.blockSize);
            benchmark::RegisterBenchmark (name.c_str(), worstBlock, target, setting, label, blockSetting)
                ->Iterations (1)->Unit (benchmark::kMillisecond);
        }
    }

    //==============================================================================
    // An option "--name=value", taken out of the arguments (Google Benchmark
    // refuses those it does not know).
    std::optional<std::string> takeOption (int& argc, char** argv, const char* name)
    {
        const std::string prefix = std::string ("--") + name + "=";
        std::optional<std::string> value;

        for (int i = 1; i < argc; ++i)
        {
            if (std::strncmp (argv[i], prefix.c_str(), prefix.size()) != 0)
                continue;

            value = std::string (argv[i] + prefix.size());
            std::memmove (argv + i, argv + i + 1, sizeof (char*) * (size_t) (argc - i - 1));
            --argc;
            --i;
        }

        return value;
    }

    // The targets named (those this processor cannot run are skipped, and
    // said so), or every target this processor can run.
    std::vector<VectorTargets::Target> chooseTargets (const std::optional<std::string>& names)
    {
        if (! names)
            return VectorTargets::supported();

        std::vector<VectorTargets::Target> chosen;

        for (const auto& name : juce::StringArray::fromTokens (juce::String (*names), ",", {}))
        {
            const auto target = VectorTargets::find (name.trim().toStdString());

            if (target.bits == 0 || (target.bits & VectorTargets::processorMask()) == 0)
                std::fprintf (stderr, "Skipping %s: not a target this processor can run (%s)\n",
                              name.toRawUTF8(), VectorTargets::names (VectorTargets::supported()).c_str());
            else
                chosen.push_back (target);
        }

        return chosen;
    }

    void printSweep (const std::vector<VectorTargets::Target>& targets, const std::vector<Setting>& rows)
    {
        std::printf ("\nSweep: real-time factor at 48 kHz/512, 10 s of audio after 2 s frozen, fastest of %d renders\n",
                     sweepRenders);
        std::printf ("%-40s", "setting");

        for (const auto& target : targets)
            std::printf (" %9s", target.name.c_str());

        std::printf ("\n");

        for (const auto& row : rows)
        {
            std::printf ("%-40s", row.name().c_str());

            for (const auto& target : targets)
            {
                const auto& r = results[target.name];
                const auto found = r.sweep.find (row.name());
                const bool heaviest = r.heaviestKnown && r.heaviest.name() == row.name();
                std::printf (" %8.0f%s", found == r.sweep.end() ? 0.0 : found->second, heaviest ? "*" : " ");
            }

            std::printf ("\n");
        }

        for (const auto& target : targets)
            if (results[target.name].heaviestKnown)
                std::printf ("heaviest at %s: %s\n", target.name.c_str(), results[target.name].heaviest.name().c_str());
    }

    void printSummary (const std::vector<VectorTargets::Target>& targets)
    {
        std::printf ("\nSummary (%s; real-time factor at 48 kHz/512, median of 5 x 60 s; worst block as a fraction of "
                     "its duration; heaviest/default: ratio of real-time factors, alternate, median of %d)\n",
                     juce::SystemStats::getCpuModel().toRawUTF8(), alternateRounds);
        std::printf ("%-10s %-9s %-40s %8s %9s %9s %9s %9s %9s %9s\n", "target", "setting", "", "RTF",
                     "48k/64", "96k/32", "96k/64", "192k/64", "ratio/512", "ratio/64");

        for (const auto& target : targets)
        {
            auto& r = results[target.name];

            for (const std::string label : { "default", "heaviest" })
            {
                const bool heavy = label == "heaviest";

                if (heavy && ! r.heaviestKnown)
                    continue;

                const auto factor = r.medianFactors.find (label);
                std::printf ("%-10s %-9s %-40s", target.name.c_str(), label.c_str(),
                             (heavy ? r.heaviest : defaultSetting).name().c_str());

                if (factor == r.medianFactors.end())
                    std::printf (" %8s", "-");
                else
                    std::printf (" %8.0f", factor->second);

                for (const auto& blockSetting : worstBlockSettings)
                {
                    const auto& fractions = r.worstFractions[label];
                    const auto found = fractions.find ({ (int) blockSetting.sampleRate, blockSetting.blockSize });

                    if (found == fractions.end())
                        std::printf (" %9s", "-");
                    else
                        std::printf (" %8.1f%%", 100.0 * found->second);
                }

                for (const int blockSize : alternateBlockSizes)
                {
                    const auto found = r.ratios.find (blockSize);

                    if (! heavy || found == r.ratios.end())
                        std::printf (" %9s", "-");
                    else
                        std::printf (" %9.2f", found->second);
                }

                std::printf ("\n");
            }
        }
    }
}

int main (int argc, char** argv)
{
    // The parameter state needs the framework's message manager.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    const auto targets = chooseTargets (takeOption (argc, argv, "targets"));
    const auto namedParts = takeOption (argc, argv, "parts");
    const auto parts = namedParts.value_or ("default,sweep,heaviest");
    const auto rowPattern = takeOption (argc, argv, "rows");
    const auto heaviestName = takeOption (argc, argv, "heaviest");

    const auto wants = [&parts] (const char* part)
    {
        return juce::StringArray::fromTokens (juce::String (parts), ",", {}).contains (part);
    };

    std::optional<Setting> namedHeaviest;

    if (heaviestName)
    {
        namedHeaviest = Setting::fromName (*heaviestName);

        if (! namedHeaviest)
        {
            std::fprintf (stderr, "error: --heaviest=%s is not a row of the sweep (such as %s)\n",
                          heaviestName->c_str(), Setting::sweep().back().name().c_str());
            return 1;
        }
    }

    std::vector<Setting> rows;

    for (const auto& row : Setting::sweep())
        if (! rowPattern || std::regex_search (row.name(), std::regex (*rowPattern)))
            rows.push_back (row);

    // Named, the heaviest needs no sweep unless --parts asks for it.
    const bool sweep = wants ("sweep") && (! namedHeaviest || namedParts);

    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    std::printf ("Processor: %s. Targets compiled: %s; this processor runs: %s; measured: %s\n",
                 juce::SystemStats::getCpuModel().toRawUTF8(), VectorTargets::names (VectorTargets::compiled()).c_str(),
                 VectorTargets::names (VectorTargets::supported()).c_str(), VectorTargets::names (targets).c_str());

    SummaryReporter reporter;

    // The default setting and the sweep first: the sweep finds the heaviest.
    for (const auto& target : targets)
    {
        if (wants ("default"))
        {
            registerRealTimeFactor (target, defaultSetting, "default");
            registerWorstBlocks (target, defaultSetting, "default");
        }

        if (sweep)
            for (const auto& row : rows)
                benchmark::RegisterBenchmark (("Sweep/" + target.name + "/" + row.name()).c_str(), sweepRow, target, row)
                    ->Iterations (1)->Unit (benchmark::kMillisecond);
    }

    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::ClearRegisteredBenchmarks();

    for (const auto& target : targets)
    {
        auto& r = results[target.name];

        if (namedHeaviest)
        {
            r.heaviest = *namedHeaviest;
            r.heaviestKnown = true;
        }
        else if (! r.sweep.empty())
        {
            const auto slowest = std::min_element (r.sweep.begin(), r.sweep.end(),
                                                   [] (const auto& a, const auto& b) { return a.second < b.second; });
            r.heaviest = *Setting::fromName (slowest->first);
            r.heaviestKnown = true;
        }

        if (! wants ("heaviest"))
            continue;

        if (! r.heaviestKnown)
        {
            std::fprintf (stderr, "Skipping the heaviest setting at %s: run the sweep or name it with --heaviest=\n",
                          target.name.c_str());
            continue;
        }

        registerRealTimeFactor (target, r.heaviest, "heaviest");

        for (const int blockSize : alternateBlockSizes)
            benchmark::RegisterBenchmark (("Alternate/" + target.name + "/" + std::to_string (blockSize)).c_str(),
                                          alternate, target, r.heaviest, blockSize)
                ->Iterations (1)->Unit (benchmark::kMillisecond);

        registerWorstBlocks (target, r.heaviest, "heaviest");
    }

    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();

    if (sweep)
        printSweep (targets, rows);

    printSummary (targets);
    return 0;
}
