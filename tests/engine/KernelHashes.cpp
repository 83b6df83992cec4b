#include "processor/GrainKernels.h"
#include "processor/VectorTargets.h"

#include <cstdint>
#include <cstdio>
#include <vector>

// Renders a fixed set of frozen runs with the grain kernels at each
// instruction set named on the command line and prints, per set, one hash of
// every output sample and every grain's phase after each run:
//
//   KernelHashes AVX2 SSE4 NEON SVE2
//
// Sets this processor cannot run print "not available". The inputs come from
// integer hashing only, so the program builds them alike on every processor
// and its hashes can be compared across processors (ArmKernelsMatchTest.py).
// The runs reach what the engine's own scenarios rarely do: rates far from 1,
// phases from 0, a short ring, read bases rings away, fast scan sweeps both
// ways, mono, reverse, and runs of every length up to 512 samples.

namespace
{
    std::uint32_t hash32 (std::uint32_t x)
    {
        x ^= x >> 16;
        x *= 0x7feb352du;
        x ^= x >> 15;
        x *= 0x846ca68bu;
        x ^= x >> 16;
        return x;
    }

    // In [0, 1), 24 bits.
    float unitFrom (std::uint32_t& state)
    {
        state = hash32 (state + 0x9e3779b9u);
        return (float) (state >> 8) / 16777216.0f;
    }

    struct Hash
    {
        std::uint64_t value = 1469598103934665603ull;

        void add (const void* data, size_t bytes)
        {
            for (size_t i = 0; i < bytes; ++i)
            {
                value ^= static_cast<const unsigned char*> (data)[i];
                value *= 1099511628211ull;
            }
        }
    };

    std::uint64_t renderScenarios()
    {
        constexpr int maxLength = 512;
        constexpr int grainSize = 48000;

        static GrainKernels::Workspace workspace;
        Hash hash;

        for (int scenario = 0; scenario < 8; ++scenario)
        {
            std::uint32_t state = 12345u + (std::uint32_t) scenario;
            const int ringLength = scenario % 2 != 0 ? 9001 : 384000;

            std::vector<float> ring0 ((size_t) ringLength), ring1 ((size_t) ringLength);
            std::vector<float> window ((size_t) grainSize + 1024);

            for (auto& x : ring0)
                x = unitFrom (state) - 0.5f;

            for (auto& x : ring1)
                x = unitFrom (state) - 0.5f;

            // A window shape with gains at and below the audible limit.
            for (int i = 0; i < (int) window.size(); ++i)
            {
                const float t = (float) i / grainSize;
                window[(size_t) i] = 4.0f * t * (1.0f - t) * (i % 5 == 0 ? 1.0e-7f : 1.0f);
            }

            struct Grain
            {
                int age, readBase;
                float phase, rate;
            };

            std::vector<Grain> grains ((size_t) (1 + (int) (unitFrom (state) * 32.0f) % 32));

            for (auto& grain : grains)
            {
                grain.age = (int) (unitFrom (state) * 40000.0f);
                grain.readBase = (int) (unitFrom (state) * (float) ringLength) + (scenario >= 6 ? 5 * ringLength : 0);
                grain.phase = scenario == 4 ? 0.0f : unitFrom (state) * 20000.0f;
                grain.rate = 1.0f + (2.0f * unitFrom (state) - 1.0f) * (scenario >= 5 ? 0.9f : 0.05f);
            }

            std::vector<float> out0 (maxLength), out1 (maxLength);
            const float* rings[2] = { ring0.data(), ring1.data() };
            GrainKernels::FrameRing frames;
            frames.setSize (scenario == 3 ? 1 : 2, ringLength);
            frames.update (rings, 0, ringLength);
            float* outputs[2] = { out0.data(), out1.data() };
            int shift = 0;

            for (int call = 0; call < 60; ++call)
            {
                const int length = 1 + (int) (unitFrom (state) * (float) maxLength) % maxLength;
                const int velocity = (int) (unitFrom (state) * 7.0f) - 3;   // half samples per sample

                // Exactly the run's length: the kernels read nothing past its end.
                std::vector<int> shifts ((size_t) length);
                std::vector<float> fades ((size_t) length);

                for (int s = 0; s < length; ++s)
                {
                    shifts[(size_t) s] = shift + (s * velocity) / 2;
                    fades[(size_t) s] = (float) ((s + call) % 97) / 96.0f;
                }

                shift += (length * velocity) / 2;

                GrainKernels::RunGrain runGrains[GrainKernels::maxRunGrains];

                for (size_t g = 0; g < grains.size(); ++g)
                    runGrains[g] = { window.data() + grains[g].age % 40000, grains[g].readBase,
                                     grains[g].phase, grains[g].rate };

                for (int s = 0; s < maxLength; ++s)
                {
                    out0[(size_t) s] = unitFrom (state) - 0.5f;
                    out1[(size_t) s] = unitFrom (state) - 0.5f;
                }

                GrainKernels::RunArgs run {};
                run.grains = runGrains;
                run.numGrains = (int) grains.size();
                run.shifts = shifts.data();
                run.fades = fades.data();
                run.length = length;
                run.reverse = (call / 7) % 2 == 1;
                run.ringLength = ringLength;
                run.ring = rings;
                run.frames = &frames;
                run.outputs = outputs;
                run.outputStart = 0;
                run.numChannels = scenario == 3 ? 1 : 2;
                run.workspace = &workspace;
                GrainKernels::renderFrozenRun (run);

                hash.add (out0.data(), (size_t) length * sizeof (float));
                hash.add (out1.data(), (size_t) length * sizeof (float));

                for (size_t g = 0; g < grains.size(); ++g)
                {
                    hash.add (&runGrains[g].phase, sizeof (float));
                    grains[g].phase = runGrains[g].phase;
                    grains[g].age += length;
                }
            }
        }

        return hash.value;
    }
}

int main (int argc, char** argv)
{
    for (int a = 1; a < argc; ++a)
    {
        const auto target = VectorTargets::find (argv[a]);

        if ((target.bits & VectorTargets::processorMask()) == 0)
        {
            std::printf ("%s not available\n", argv[a]);
            continue;
        }

        VectorTargets::ScopedTarget forced (target.bits);

        // A forcing that did not take would hash the best set's samples
        // under this set's name.
        if (GrainKernels::dispatchedTarget() != target.bits)
        {
            std::fprintf (stderr, "%s: forced, but the grain kernels run %s\n", argv[a],
                          hwy::TargetName (GrainKernels::dispatchedTarget()));
            return 1;
        }

        std::printf ("%s %016llx\n", argv[a], (unsigned long long) renderScenarios());
    }

    return 0;
}
