#pragma once

// The frozen grain texture, rendered a run of samples at a time by vector
// kernels compiled for every instruction set (GrainKernels.cpp); Highway's
// dispatch runs the best one the processor has. Every version gives the same
// samples as the plain engine, to the last bit.

namespace GrainKernels
{
    constexpr int maxRunGrains = 32;

    // The phase rows: one row of maxRunGrains phases per sample of a run.
    constexpr int phaseRowStride = maxRunGrains;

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
        float* phaseRows;           // working space for phaseRowStride * (length + 16) floats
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
