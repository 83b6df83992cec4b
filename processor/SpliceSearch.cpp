#include "SpliceSearch.h"

#include "SpliceKernels.h"

#include <limits>

//==============================================================================
void SpliceSearch::prepare (int maxGrainSamples)
{
    // M = G / 4 and (2M) / 4 + 1 candidates: never more than G / 8 + 1.
    maxCandidates = juce::jmax (0, maxGrainSamples) / 8 + 1;

    // The rows hold means 0 .. 4 (candidates - 1) + 63, a quarter of them
    // each, and the room the kernels may read past the last candidate.
    rowStride = maxCandidates + SpliceKernels::maxCandidatesPastEnd + templateLength / 4;
    rows.allocate ((size_t) (4 * rowStride), true);
    energies.allocate ((size_t) (maxCandidates + SpliceKernels::maxCandidatesPastEnd), true);

    forget();
}

void SpliceSearch::forget() noexcept
{
    keyValid = false;
    numCandidates = 0;
    meansFormed = 0;
    energiesFormed = 0;
}

bool SpliceSearch::sameKey (const Key& a, const Key& b) noexcept
{
    return a.nominalStart == b.nominalStart
        && a.grainSizeSamples == b.grainSizeSamples
        && a.numChannels == b.numChannels
        && a.ringLength == b.ringLength
        && a.reverse == b.reverse;
}

//==============================================================================
void SpliceSearch::formAhead (const juce::AudioBuffer<float>& ring, int nominalStart, int grainSizeSamples,
                              bool reverse, int numChannels, int maxCount) noexcept
{
    const Key wanted { nominalStart, grainSizeSamples, numChannels, ring.getNumSamples(), reverse };

    if (! keyValid || ! sameKey (key, wanted))
    {
        key = wanted;
        keyValid = true;
        maxOffset = grainSizeSamples / 4;
        numCandidates = (2 * maxOffset) / 4 + 1;
        jassert (numCandidates <= maxCandidates);
        numCandidates = juce::jmin (numCandidates, maxCandidates);

        // Candidate k reads m (first + 4k + s), s = 0 .. 63 (forward from its
        // start, or backward from its start at s = 63), so one run of means
        // from `first` covers them all.
        firstIndex = reverse ? nominalStart - maxOffset - (templateLength - 1)
                             : nominalStart - maxOffset;
        meansFormed = 0;
        energiesFormed = 0;
    }

    if (energiesFormed >= numCandidates || maxCount <= 0)
        return;

    const int count = juce::jmin (numCandidates - energiesFormed, maxCount);
    formMeansUpTo (ring, 4 * (energiesFormed + count - 1) + templateLength);
    SpliceKernels::formEnergies (rows, rowStride, reverse, energiesFormed, count, energies);
    energiesFormed += count;
}

void SpliceSearch::formMeansUpTo (const juce::AudioBuffer<float>& ring, int count) noexcept
{
    if (count <= meansFormed)
        return;

    SpliceKernels::formMeans (ring.getArrayOfReadPointers(), key.numChannels, key.ringLength, firstIndex,
                              meansFormed, count - meansFormed, rows, rowStride);
    meansFormed = count;
}

//==============================================================================
int SpliceSearch::findOffset (const juce::AudioBuffer<float>& ring, int nominalStart, int grainSizeSamples,
                              bool reverse, int numChannels, const float* spliceTemplate) noexcept
{
    formAhead (ring, nominalStart, grainSizeSamples, reverse, numChannels, std::numeric_limits<int>::max());

    // T is formed anew at every start: the template changes whenever a grain ends.
    float templateEnergy = 0.0f;

    for (int j = 0; j < templateLength; ++j)
        templateEnergy += spliceTemplate[j] * spliceTemplate[j];

    const int best = SpliceKernels::findBestCandidate (rows, rowStride, energies, spliceTemplate, templateEnergy,
                                                       reverse, numCandidates);

    return best < 0 ? 0 : 4 * best - maxOffset;
}
