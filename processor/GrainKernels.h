#pragma once

// The frozen grain texture, rendered a run of samples at a time by vector
// kernels compiled for every instruction set (GrainKernels.cpp); Highway's
// dispatch runs the best one the processor has. Every version gives the same
// samples as the plain engine, to the last bit.

namespace GrainKernels
{
    constexpr int maxRunGrains = 32;

    // Samples rendered per pass over the grains.
    constexpr int chunkLength = 256;

    // The fewest samples a kernel puts side by side (every target Highway
    // builds for x86 and ARM has at least four float lanes).
    constexpr int minVectorLanes = 4;
    constexpr int maxChunkVectors = chunkLength / minVectorLanes;

    // What the kernels work out about a chunk's reads before rendering it:
    // per grain and sample, the read's place among the ring samples its
    // vector reads and its fraction; per vector and grain, where those ring
    // samples start, wrapped into the ring (or not, for the slow path).
    struct Workspace
    {
        alignas (64) int places[maxRunGrains * chunkLength];
        alignas (64) float fractions[maxRunGrains * chunkLength];
        alignas (64) int windowStarts[maxChunkVectors * maxRunGrains];
        alignas (64) int unwrappedStarts[maxChunkVectors * maxRunGrains];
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
        int length;                 // samples; the arrays above have 16 more to spare
        bool reverse;
        int ringLength;
        const float* const* ring;   // the frozen recording, one pointer per channel
        float* const* outputs;      // the host block's channels: input in, output out
        int outputStart;            // the run's first sample in the host block
        int numChannels;
        Workspace* workspace;
    };

    // The window-weighted average of the grains, crossfaded with the input,
    // for every sample of the run; advances each grain's phase by the run.
    void renderFrozenRun (const RunArgs& run);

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
