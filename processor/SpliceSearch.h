#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

//==============================================================================
/**
    The splice search: where a grain starts so that its first 64 samples best
    continue the end of the grain that finished last.

    Of the offsets d = -M, -M + 4, ... up to M (M a quarter of the grain) from
    the grain's nominal start, the one whose 64 channel means, read in the
    grain's direction, correlate best with the template wins; equal
    correlations keep the earliest offset.

    While frozen the recording stands still, and the nominal start only moves
    with the grain length, the direction or the write position; so the
    channel means around it and every candidate's energy stay the same from
    one grain start to the next. They are formed once and kept, and only the
    products with the template (which changes whenever a grain ends) are formed
    at each start. They can even be formed before the first grain ends (before
    the first search after a freeze needs them), a little in every block, so
    that no block has to carry them all.

    The template products, too, can be formed ahead, a share in every block,
    once the template the next search will use is known (the engine works it
    out right after a grain start; see searchAhead). A search whose template
    is, bit for bit, the one searched ahead only finishes that work; any
    other search starts afresh.

    Every value is formed exactly as a search from scratch would form it, in
    the same order, so keeping and forming ahead never change a result.

    What is kept holds for one key: the nominal start, the grain length, the
    direction, the channel count, the ring's length, and the generation of
    the recording, which the engine advances whenever it writes or resets the
    ring. A search or a share formed ahead for another key starts afresh.
*/
class SpliceSearch
{
public:
    static constexpr int templateLength = 64;

    /** How many candidates' means and energies a frozen block forms ahead, per
        sample of the block. A search has about grainSizeSamples / 8 of them, so
        they are all formed within a thirty-second of a grain length, long
        before the first grain after a freeze ends, and a block carries only a
        few times its own length in 64-term sums.
    */
    static constexpr int candidatesAheadPerSample = 4;

    /** What the channel means and energies around a nominal start depend on. */
    struct Key
    {
        int nominalStart = -1;
        int grainSizeSamples = -1;
        int numChannels = -1;
        int ringLength = -1;                    // the ring's length in samples
        bool reverse = false;
        std::uint64_t recordingGeneration = 0;  // stands for the ring's contents
    };

    /** Sizes the working space for grains of up to maxGrainSamples and forgets
        everything formed so far. Not for the audio thread.
    */
    void prepare (int maxGrainSamples);

    /** Work for a search with this key, done ahead in a block of blockSamples
        samples: the channel means and energies of a few more candidates, and,
        once searchAhead has a template, its products with a share of the
        candidates large enough to be done well within samplesToSearch
        samples. Keeps what was formed for the same key.
    */
    void formAhead (const juce::AudioBuffer<float>& ring, const Key& key, int blockSamples, int samplesToSearch) noexcept;

    /** The template the next search is expected to use (64 channel means in
        reading order); formAhead forms its products from now on.
    */
    void searchAhead (const float* expectedTemplate) noexcept;

    /** The best offset from the key's nominal start for a grain that
        continues the template (64 channel means in reading order). The
        nominal start must lie in the ring.
    */
    int findOffset (const juce::AudioBuffer<float>& ring, const Key& key, const float* spliceTemplate) noexcept;

    /** For tests and the benchmark: the candidates whose energies are formed
        and kept; those the search ahead has gone through; the searches made
        since prepare; and the candidates the last search had to go through
        itself at its grain start (those the search ahead had not reached, or
        all of them if its template was not the one searched ahead).
    */
    int candidatesFormed() const noexcept               { return energiesFormed; }
    int candidatesSearchedAhead() const noexcept        { return aheadValid ? aheadSearched : 0; }
    int searchesMade() const noexcept                   { return numSearches; }
    int candidatesSearchedAtLastStart() const noexcept  { return lastSearchCandidates; }

private:
    static bool sameKey (const Key& a, const Key& b) noexcept;

    void forget() noexcept;

    void changeKey (const Key& wanted) noexcept;
    void formEnergies (const juce::AudioBuffer<float>& ring, int maxCount) noexcept;
    void formMeansUpTo (const juce::AudioBuffer<float>& ring, int count) noexcept;
    void searchFurther (int maxCount) noexcept;
    static float energyOf (const float* spliceTemplate) noexcept;

    Key key;
    bool keyValid = false;
    int maxOffset = 0;
    int numCandidates = 0;
    int firstIndex = 0;         // ring index (unwrapped) of mean 0
    int meansFormed = 0;
    int energiesFormed = 0;

    // The search ahead: its template, how many candidates it has gone
    // through, and the best of them so far.
    float aheadTemplate[templateLength] {};
    float aheadTemplateEnergy = 0.0f;
    bool aheadValid = false;
    int aheadSearched = 0;
    float aheadBest = -1.0f;
    int aheadBestCandidate = -1;

    int numSearches = 0;
    int lastSearchCandidates = 0;

    int maxCandidates = 0;
    int rowStride = 0;
    juce::HeapBlock<float> rows;
    juce::HeapBlock<float> energies;

    JUCE_LEAK_DETECTOR (SpliceSearch)
};
