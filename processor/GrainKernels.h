#pragma once

// The frozen grain texture, rendered a run of samples at a time by vector
// kernels compiled for every instruction set (GrainKernels.cpp); Highway's
// dispatch runs the best one the processor has. Every version gives the same
// samples as the plain engine, to the last bit.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace GrainKernels
{
    constexpr int maxRunGrains = 32;

    // Samples rendered per pass over the grains.
    constexpr int chunkLength = 256;

    //==============================================================================
    /*  The recording once more, laid out for the grains' reads: each pair of
        channels interleaved, sample by sample, with the pair's first sample
        repeated after its last. The four floats from index i then hold both
        channels at ring index i and then at i + 1 (wrapped): one 16-byte load
        brings a read and its neighbour in both channels, so a vector of reads
        costs the same however far apart the scan offset spreads them. A pair
        without a second channel repeats its first.

        The frames are the ring's samples copied, never computed, so reading
        them gives exactly what reading the ring gives. The engine rewrites
        them wherever it writes the ring; while frozen they stand still with it.
    */
    class FrameRing
    {
    public:
        // A frame: both channels at one index, then at the next.
        static constexpr int floatsPerFrame = 4;
        static constexpr int floatsPerIndex = 2;

        // Allocates unless the size stays; not for the audio thread. The
        // frames start silent.
        void setSize (int numChannels, int ringLength)
        {
            channels = numChannels;
            length = ringLength;
            samples.assign ((size_t) numPairs() * pairSize(), 0.0f);
            samples.shrink_to_fit();
        }

        // Ring indices first .. first + count - 1 (which lie in the ring),
        // copied again from the ring's channels.
        void update (const float* const* ring, int first, int count)
        {
            count = std::min (count, length);

            for (int p = 0; p < numPairs(); ++p)
            {
                const float* a = ring[2 * p];
                const float* b = ring[2 * p + 1 < channels ? 2 * p + 1 : 2 * p];
                float* pair = samples.data() + (size_t) p * pairSize();

                for (int n = 0, index = first; n < count; ++n, index = index + 1 == length ? 0 : index + 1)
                {
                    pair[floatsPerIndex * index] = a[index];
                    pair[floatsPerIndex * index + 1] = b[index];
                }

                // Index 0 again after the last, whether or not it was written.
                pair[floatsPerIndex * length] = pair[0];
                pair[floatsPerIndex * length + 1] = pair[1];
            }
        }

        int numPairs() const                { return (channels + 1) / 2; }
        int ringLength() const              { return length; }

        // The frame at ring index i starts at pair (p) + floatsPerIndex * i.
        const float* pair (int p) const     { return samples.data() + (size_t) p * pairSize(); }

    private:
        size_t pairSize() const             { return (size_t) floatsPerIndex * (size_t) (length + 1); }

        std::vector<float> samples;
        int channels = 0;
        int length = 0;
    };

    //==============================================================================
    // How a grain reads a vector of samples. Where vectors hold 16 samples,
    // reads that lie, with their neighbours, within 32 ring samples from the
    // lowest (the grain and the scan offset moving slowly) are looked up
    // among those 32, loaded whole; any others, and every read at narrower
    // vectors, load each read's frame.
    enum class ReadKind : int
    {
        frames = 0,
        together = -1       // all bits set, as a vector mask stores it
    };

    constexpr int lookupLanes = 16;
    constexpr int maxLookupVectors = chunkLength / lookupLanes;

    // What the first pass works out about a chunk's reads before the second
    // renders it: per grain and sample, the ring index of its frame and the
    // read's fraction; at vectors of lookupLanes, per grain and vector, how
    // it reads and its lowest read.
    struct Workspace
    {
        alignas (64) int frameIndices[maxRunGrains * chunkLength];
        alignas (64) float fractions[maxRunGrains * chunkLength];
        alignas (64) int readKinds[maxLookupVectors * maxRunGrains];     // ReadKind values
        alignas (64) int lowestReads[maxLookupVectors * maxRunGrains];
    };

    // A grain that plays throughout a run.
    struct RunGrain
    {
        const float* window;    // the window table from the grain's present age
        int readBase;           // startPosition + jitter, wrapped into the ring
        float phase;            // the phase at the run's first sample; on return, after its last
        float rate;
    };

    struct RunArgs
    {
        RunGrain* grains;           // the playing grains, in slot order
        int numGrains;
        const int* shifts;          // the scan offset at each sample, whole samples
        const float* fades;         // the crossfade at each sample
        int length;                 // samples
        bool reverse;
        int ringLength;
        const float* const* ring;   // the frozen recording, one pointer per channel
        const FrameRing* frames;    // the same, as frames
        float* const* outputs;      // the host block's channels: input in, output out
        int outputStart;            // the run's first sample in the host block
        int numChannels;            // at most the frame ring's
        Workspace* workspace;
    };

    // The window-weighted average of the grains, crossfaded with the input,
    // for every sample of the run; advances each grain's phase by the run.
    // Over one run the scan offset moves by less than a ring's length less the
    // run's own length (see GrainEngine.cpp), so each read lies within one
    // ring of the run's first.
    void renderFrozenRun (const RunArgs& run);

    // The instruction set (Highway's target bit) that renderFrozenRun's
    // dispatch runs now: a function of this file chosen the same way.
    std::int64_t dispatchedTarget();

    // A non-negative remainder. Indices are rarely more than one ring length
    // away, so the division is kept for the rare case.
    inline int wrapIndex (int index, int ringLength)
    {
        if (index >= ringLength)
        {
            index -= ringLength;
            return index < ringLength ? index : index % ringLength;
        }

        if (index < 0)
        {
            index += ringLength;

            if (index < 0)
            {
                index %= ringLength;
                index = index < 0 ? index + ringLength : index;
            }
        }

        return index;
    }
}
