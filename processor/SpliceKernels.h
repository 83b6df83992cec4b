#pragma once

#include <cstdint>

// The splice search's inner loops (SpliceKernels.cpp), over plain arrays.
//
// The channel means around a grain's nominal start are kept in four rows by
// index modulo 4: mean n sits in row n % 4 at column n / 4. Candidate k (the
// offset -M + 4k) reads its term j, j = 0 .. 63, from row s % 4 at column
// k + s / 4, where s = j forward and 63 - j reversed; so neighbouring
// candidates, 4 samples apart, sit side by side in every row.
namespace SpliceKernels
{
    // The loops run over blocks of neighbouring candidates and may form (and
    // store) up to this many past the last one asked for, reading the rows up
    // to this many columns further plus the 16 columns a candidate's 64 terms
    // span (SpliceKernels.cpp checks it against the widest vectors it uses).
    // Callers leave that much room after their arrays.
    constexpr int maxCandidatesPastEnd = 1024;

    // Means n = firstMean .. firstMean + count - 1, of ring index
    // firstIndex + n (taken into the ring), written to the rows. Each is 0
    // plus the channels in order, divided by the channel count.
    void formMeans (const float* const* channels, int numChannels, int ringLength, int firstIndex,
                    int firstMean, int count, float* rows, int rowStride);

    // The energies (sums of the squares of the 64 terms, in term order) of
    // candidates firstCandidate .. firstCandidate + count - 1.
    void formEnergies (const float* rows, int rowStride, bool reverse, int firstCandidate, int count,
                       float* energies);

    // The template products D (each candidate's terms times the template's,
    // added in term order) of candidates firstCandidate .. firstCandidate +
    // count - 1, their correlations D / sqrt (E x T) (0 where that root is
    // 1e-6 or less), and the first of them whose correlation is the highest
    // above -1, with that correlation; -1 (and -1) if none exceeds -1. A NaN
    // never wins.
    int findBestCandidate (const float* rows, int rowStride, const float* energies, const float* spliceTemplate,
                           float templateEnergy, bool reverse, int firstCandidate, int count, float* bestCorrelation);

    // The instruction set (Highway's target bit) that these loops' dispatch
    // runs now: a function of this file chosen the same way.
    std::int64_t dispatchedTarget();
}
