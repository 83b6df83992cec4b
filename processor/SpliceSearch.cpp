#include "SpliceSearch.h"

#include "SpliceKernels.h"

#include <algorithm>
#include <cstring>

//==============================================================================
void SpliceSearch::prepare (int maxGrainSamples)
{
    // M = G / 4 and (2M) / 4 + 1 candidates: never more than G / 8 + 1.
    maxCandidates = juce::jmax (0, maxGrainSamples) / 8 + 1;

    // The rows hold means 0 .. 4 (candidates - 1) + 63, a quarter of them
    // each, and the room the kernels may read past the last candidate.
    rowStride = maxCandidates + SpliceKernels::maxCandidatesPastEnd + templateLength / 4;
    // Written through here, not just allocated zeroed: memory that calloc
    // hands out fresh from the system is only mapped when first written, and
    // that must not happen on the audio thread, in the first blocks after a
    // freeze.
    const auto rowsSize = (size_t) (4 * rowStride);
    const auto energiesSize = (size_t) (maxCandidates + SpliceKernels::maxCandidatesPastEnd);
    rows.allocate (rowsSize, false);
    energies.allocate (energiesSize, false);
    std::fill (rows.get(), rows.get() + rowsSize, 0.0f);
    std::fill (energies.get(), energies.get() + energiesSize, 0.0f);

    forget();
}

void SpliceSearch::forget() noexcept
{
    keyValid = false;
    numCandidates = 0;
    meansFormed = 0;
    energiesFormed = 0;
    aheadValid = false;
    numSearches = 0;
    lastSearchCandidates = 0;
}

bool SpliceSearch::sameKey (const Key& a, const Key& b) noexcept
{
    return a.nominalStart == b.nominalStart
        && a.grainSizeSamples == b.grainSizeSamples
        && a.numChannels == b.numChannels
        && a.ringLength == b.ringLength
        && a.reverse == b.reverse
        && a.recordingGeneration == b.recordingGeneration;
}

//==============================================================================
void SpliceSearch::changeKey (const Key& wanted) noexcept
{
    if (keyValid && sameKey (key, wanted))
        return;

    key = wanted;
    keyValid = true;
    maxOffset = wanted.grainSizeSamples / 4;
    numCandidates = (2 * maxOffset) / 4 + 1;
    jassert (numCandidates <= maxCandidates);
    numCandidates = juce::jmin (numCandidates, maxCandidates);

    // Candidate k reads m (first + 4k + s), s = 0 .. 63 (forward from its
    // start, or backward from its start at s = 63), so one run of means from
    // `first` covers them all.
    firstIndex = wanted.reverse ? wanted.nominalStart - maxOffset - (templateLength - 1)
                                : wanted.nominalStart - maxOffset;
    meansFormed = 0;
    energiesFormed = 0;

    // Whatever was searched ahead was searched among other candidates.
    aheadSearched = 0;
    aheadBest = -1.0f;
    aheadBestCandidate = -1;
}

void SpliceSearch::formAhead (const juce::AudioBuffer<float>& ring, const Key& wanted, int blockSamples,
                              int samplesToSearch) noexcept
{
    jassert (wanted.ringLength == ring.getNumSamples());
    changeKey (wanted);

    const int share = candidatesAheadPerSample * blockSamples;
    formEnergies (ring, share);

    if (aheadValid)
    {
        // Done by half the time left, in shares of at least the same size.
        const auto left = (juce::int64) (numCandidates - aheadSearched);
        const auto due = 2 * left * blockSamples / juce::jmax (1, samplesToSearch) + 1;
        searchFurther ((int) juce::jmax ((juce::int64) share, juce::jmin (left, due)));
    }
}

void SpliceSearch::formEnergies (const juce::AudioBuffer<float>& ring, int maxCount) noexcept
{
    if (energiesFormed >= numCandidates || maxCount <= 0)
        return;

    const int count = juce::jmin (numCandidates - energiesFormed, maxCount);
    formMeansUpTo (ring, 4 * (energiesFormed + count - 1) + templateLength);
    SpliceKernels::formEnergies (rows, rowStride, key.reverse, energiesFormed, count, energies);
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
void SpliceSearch::searchAhead (const float* expectedTemplate) noexcept
{
    if (aheadValid && std::memcmp (aheadTemplate, expectedTemplate, sizeof (aheadTemplate)) == 0)
        return;

    std::memcpy (aheadTemplate, expectedTemplate, sizeof (aheadTemplate));
    aheadTemplateEnergy = energyOf (aheadTemplate);
    aheadValid = true;
    aheadSearched = 0;
    aheadBest = -1.0f;
    aheadBestCandidate = -1;
}

// The candidates in order, a share at a time: only a strictly higher
// correlation than the best so far replaces it, so the shares together give
// what one pass over all of them gives.
void SpliceSearch::searchFurther (int maxCount) noexcept
{
    const int count = juce::jmin (energiesFormed - aheadSearched, maxCount);

    if (count <= 0)
        return;

    float best = -1.0f;
    const int candidate = SpliceKernels::findBestCandidate (rows, rowStride, energies, aheadTemplate,
                                                            aheadTemplateEnergy, key.reverse, aheadSearched,
                                                            count, &best);
    if (candidate >= 0 && best > aheadBest)
    {
        aheadBest = best;
        aheadBestCandidate = candidate;
    }

    aheadSearched += count;
}

// T is formed anew for every template, in index order.
float SpliceSearch::energyOf (const float* spliceTemplate) noexcept
{
    float energy = 0.0f;

    for (int j = 0; j < templateLength; ++j)
        energy += spliceTemplate[j] * spliceTemplate[j];

    return energy;
}

//==============================================================================
int SpliceSearch::findOffset (const juce::AudioBuffer<float>& ring, const Key& wanted,
                              const float* spliceTemplate) noexcept
{
    jassert (wanted.ringLength == ring.getNumSamples());
    changeKey (wanted);
    formEnergies (ring, numCandidates);

    // Anything but the very template searched ahead starts afresh.
    searchAhead (spliceTemplate);
    const int searchedAhead = aheadSearched;
    searchFurther (numCandidates);

    ++numSearches;
    lastSearchCandidates = aheadSearched - searchedAhead;

    return aheadBestCandidate < 0 ? 0 : 4 * aheadBestCandidate - maxOffset;
}
