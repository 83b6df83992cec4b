// The frozen grain texture, several samples side by side, compiled for every
// instruction set by Highway's dynamic dispatch (this file includes itself
// once per target).
//
// Order of operations: every element is formed exactly as the plain engine
// forms it one sample at a time, because the product's output is defined to
// the last bit and must not depend on the processor it runs on. Each grain's
// phase grows by one addition of its rate per sample; each read is
// a + (b - a) * fraction; the weighted sum and the gain sum take one grain
// after the other in slot order; the texture is sum / gainSum where gainSum
// exceeds 1e-6, crossfaded as (1 - fade) * input + fade * texture. Every
// product and sum is a separate single-precision Mul and Add (never MulAdd,
// which fuses on some targets), nothing is reassociated, and the build turns
// off the compiler's own contraction. Lanes only ever hold different samples
// (or, for the phase chains, different grains), never parts of one sum.

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "processor/GrainKernels.cpp"
#include <hwy/foreach_target.h>  // must come before highway.h
#include <hwy/highway.h>

#include "processor/GrainKernels.h"

HWY_BEFORE_NAMESPACE();

namespace GrainKernels
{
namespace HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

// At most 16 samples side by side, so that a group of grains fits the phase
// rows' 32 columns on every target.
using D = hn::CappedTag<float, 16>;
using DI = hn::RebindToSigned<D>;
using V = hn::Vec<D>;
using VI = hn::Vec<DI>;

//==============================================================================
// The phase chains: one addition per sample and grain, in sample order, with
// the grains side by side. Row s holds every grain's phase at sample s. Four
// vectors of grains go together, so that their chains overlap rather than
// wait for one another.
HWY_INLINE void runPhaseChains (RunGrain* grains, int numGrains, int length, float* rows)
{
    const D d;
    const int n = (int) hn::Lanes (d);

    HWY_ALIGN float phase[4 * maxRunGrains] = {};
    HWY_ALIGN float rate[4 * maxRunGrains] = {};

    for (int g = 0; g < numGrains; ++g)
    {
        phase[g] = grains[g].phase;
        rate[g] = grains[g].rate;
    }

    for (int first = 0; first < numGrains; first += 4 * n)
    {
        auto p0 = hn::Load (d, phase + first);
        auto p1 = hn::Load (d, phase + first + n);
        auto p2 = hn::Load (d, phase + first + 2 * n);
        auto p3 = hn::Load (d, phase + first + 3 * n);
        const auto r0 = hn::Load (d, rate + first);
        const auto r1 = hn::Load (d, rate + first + n);
        const auto r2 = hn::Load (d, rate + first + 2 * n);
        const auto r3 = hn::Load (d, rate + first + 3 * n);
        float* row = rows + first;

        // Columns past the last grain (up to the rows' stride) hold
        // phases of no grain, never read.
        const bool four = first + 3 * n < phaseRowStride;

        for (int s = 0; s < length; ++s, row += phaseRowStride)
        {
            hn::StoreU (p0, d, row);
            hn::StoreU (p1, d, row + n);
            p0 = hn::Add (p0, r0);
            p1 = hn::Add (p1, r1);

            if (four)
            {
                hn::StoreU (p2, d, row + 2 * n);
                hn::StoreU (p3, d, row + 3 * n);
                p2 = hn::Add (p2, r2);
                p3 = hn::Add (p3, r3);
            }
        }

        hn::Store (p0, d, phase + first);
        hn::Store (p1, d, phase + first + n);
        hn::Store (p2, d, phase + first + 2 * n);
        hn::Store (p3, d, phase + first + 3 * n);
    }

    for (int g = 0; g < numGrains; ++g)
        grains[g].phase = phase[g];
}

#if ! HWY_HAVE_SCALABLE
// Turns N rows (one per sample, lanes across grains) into N columns (one per
// grain, lanes across samples). Four and eight lanes (SSE and NEON, AVX2)
// interleave within 128-bit blocks and then swap block halves; other widths
// take log2 (N) perfect shuffles.
template <size_t N>
HWY_INLINE void transpose (D d, V* rows)
{
    if constexpr (N == 4 || N == 8)
    {
        const hn::Repartition<double, D> dd;
        constexpr size_t quads = N / 4;
        V columns[N];

        for (size_t q = 0; q < quads; ++q)
        {
            V* r = rows + 4 * q;
            const auto t0 = hn::BitCast (dd, hn::InterleaveLower (d, r[0], r[1]));
            const auto t1 = hn::BitCast (dd, hn::InterleaveUpper (d, r[0], r[1]));
            const auto t2 = hn::BitCast (dd, hn::InterleaveLower (d, r[2], r[3]));
            const auto t3 = hn::BitCast (dd, hn::InterleaveUpper (d, r[2], r[3]));

            // Block b of column j holds rows 4q .. 4q + 3 at column 4b + j.
            columns[4 * q + 0] = hn::BitCast (d, hn::InterleaveLower (dd, t0, t2));
            columns[4 * q + 1] = hn::BitCast (d, hn::InterleaveUpper (dd, t0, t2));
            columns[4 * q + 2] = hn::BitCast (d, hn::InterleaveLower (dd, t1, t3));
            columns[4 * q + 3] = hn::BitCast (d, hn::InterleaveUpper (dd, t1, t3));
        }

        if constexpr (N == 4)
        {
            for (size_t j = 0; j < 4; ++j)
                rows[j] = columns[j];
        }
        else
        {
            for (size_t j = 0; j < 4; ++j)
            {
                rows[j] = hn::ConcatLowerLower (d, columns[4 + j], columns[j]);
                rows[4 + j] = hn::ConcatUpperUpper (d, columns[4 + j], columns[j]);
            }
        }
    }
    else
    {
        for (size_t width = 1; width < N; width *= 2)
        {
            V shuffled[N];

            for (size_t i = 0; i < N / 2; ++i)
            {
                shuffled[2 * i] = hn::InterleaveWholeLower (d, rows[i], rows[i + N / 2]);
                shuffled[2 * i + 1] = hn::InterleaveWholeUpper (d, rows[i], rows[i + N / 2]);
            }

            for (size_t i = 0; i < N; ++i)
                rows[i] = shuffled[i];
        }
    }
}
#endif

//==============================================================================
// Both reads of one grain for N samples of one channel, gathered one by one:
// for reads that do not lie together (see renderChannels).
HWY_NOINLINE void wrapReads (VI readA, bool reverse, int ringLength, int32_t* indexA, int32_t* indexB)
{
    const DI di;
    const int n = (int) hn::Lanes (di);
    hn::Store (readA, di, indexA);

    for (int lane = 0; lane < n; ++lane)
    {
        indexA[lane] = wrapIndex (indexA[lane], ringLength);
        indexB[lane] = wrapIndex (indexA[lane] + (reverse ? -1 : 1), ringLength);
    }
}

HWY_INLINE V interpolate (V a, V b, V fraction)
{
    return hn::Add (a, hn::Mul (hn::Sub (b, a), fraction));
}

// A grain's interpolated reads over one vector of samples, taken from the 2N
// ring samples at `start` and their neighbours one sample on (in the reading
// direction), at the places `lookup` gives.
template <class Lookup>
HWY_INLINE V readTogether (const float* ring, int start, int step, Lookup lookup, V fraction)
{
    const D d;
    const int n = (int) hn::Lanes (d);
    return interpolate (hn::TwoTablesLookupLanes (d, hn::LoadU (d, ring + start), hn::LoadU (d, ring + start + n), lookup),
                        hn::TwoTablesLookupLanes (d, hn::LoadU (d, ring + start + step),
                                                  hn::LoadU (d, ring + start + step + n), lookup),
                        fraction);
}

// A grain as the sample loop sees it over one run.
//
// A grain reads the ring nearly in order, so its N reads (and their
// neighbours) usually fall within 2N ring samples: two plain loads and a
// lookup then replace 2N scattered loads. The 2N samples start at a vector's
// first read for a grain moving up the ring over the run, and end there for
// one moving down; reads that stray outside (the ring's end, a fast scan
// sweep against the grain's direction) are wrapped one by one and gathered,
// with the same values.
struct GrainPlace
{
    const float* window;
    int readBase;
    int placeBias;      // a read's place among the 2N samples, less its distance from the first read
    int startOffset;    // from the first read to the first of the 2N samples, wrapped as at the run's start
};

//==============================================================================
// One grain's share of N samples from sample s (the first `lanes` of them):
// its gain and its weighted reads, added to the sums.
template <bool reverse, int numChannels, bool full>
HWY_INLINE void addGrain (const RunArgs& run, const GrainPlace& place, int g, int s, int lanes, V phase,
                          hn::Vec<DI> shift, const float* ring0, const float* ring1, V& sum0, V& sum1, V& gainSum)
{
    const D d;
    const DI di;
    const int n = (int) hn::Lanes (d);
    const int step = reverse ? -1 : 1;
    const int below = reverse ? 1 : 0;  // the neighbour read lies below the read when reversed
    const auto lastStart = (unsigned) (run.ringLength - 2 * n - 1);
    const auto lastPlace = hn::Set (di, 2 * n - 1);

    // Phases are never negative and stay far below 2^31.
    const auto i = hn::ConvertInRangeTo (di, phase);
    const auto fraction = hn::Sub (phase, hn::ConvertTo (d, i));
    const auto gain = full ? hn::LoadU (d, place.window + s) : hn::LoadN (d, place.window + s, (size_t) lanes);
    gainSum = hn::Add (gainSum, gain);

    const auto base = hn::Set (di, place.readBase);
    const auto readA = reverse ? hn::Add (hn::Sub (base, i), shift) : hn::Add (hn::Add (base, i), shift);

    // The first read again, in scalar registers: the loads' address
    // then does not wait for the vector work.
    const int firstStep = (int) run.phaseRows[s * phaseRowStride + g];
    const int firstRead = place.readBase + (reverse ? -firstStep : firstStep) + run.shifts[s];
    auto place0 = hn::Add (hn::Sub (readA, hn::BroadcastLane<0> (readA)), hn::Set (di, place.placeBias));

    // Samples past the run's end read nothing; their lanes stay in range.
    if (! full)
        place0 = hn::IfThenElseZero (hn::FirstN (di, (size_t) lanes), place0);

    const int start = firstRead + place.startOffset;

    // Unsigned, so that a place below the first counts as outside.
    // Every place lies among the 2N samples where neither it nor
    // 2N - 1 less it is negative.
    if (HWY_LIKELY ((unsigned) (start - below) <= lastStart
                    && hn::AllFalse (di, hn::IsNegative (hn::Or (place0, hn::Sub (lastPlace, place0))))))
    {
        // The neighbours lie one sample on in the reading direction:
        // at the same places among the ring samples one sample on.
        const auto lookup = hn::IndicesFromVec (d, place0);

        const auto addChannel = [&] (const float* ring, V& sum)
        {
            const auto value = readTogether (ring, start, step, lookup, fraction);
            sum = hn::Add (sum, hn::Mul (value, gain));
        };

        addChannel (ring0, sum0);

        if (numChannels == 2)
            addChannel (ring1, sum1);
    }
    else
    {
        HWY_ALIGN int32_t indexA[16];
        HWY_ALIGN int32_t indexB[16];
        wrapReads (readA, reverse, run.ringLength, indexA, indexB);
        const auto gatherA = hn::Load (di, indexA);
        const auto gatherB = hn::Load (di, indexB);

        const auto value0 = interpolate (hn::GatherIndex (d, ring0, gatherA),
                                         hn::GatherIndex (d, ring0, gatherB), fraction);
        sum0 = hn::Add (sum0, hn::Mul (value0, gain));

        if (numChannels == 2)
        {
            const auto value1 = interpolate (hn::GatherIndex (d, ring1, gatherA),
                                             hn::GatherIndex (d, ring1, gatherB), fraction);
            sum1 = hn::Add (sum1, hn::Mul (value1, gain));
        }
    }
}

// The texture as sum / gainSum where audible, crossfaded into the output
// at N samples from sample s (the first `lanes` of them).
template <bool full>
HWY_INLINE void mixInto (const RunArgs& run, float* output, int s, int lanes, V sum, V gainSum)
{
    const D d;
    const auto fade = hn::LoadU (d, run.fades + s);
    const auto keep = hn::Sub (hn::Set (d, 1.0f), fade);
    const auto audible = hn::Gt (gainSum, hn::Set (d, 1.0e-6f));
    const auto texture = hn::IfThenElseZero (audible, hn::Div (sum, gainSum));
    const auto input = full ? hn::LoadU (d, output + s) : hn::LoadN (d, output + s, (size_t) lanes);
    const auto result = hn::Add (hn::Mul (keep, input), hn::Mul (fade, texture));

    if (full)
        hn::StoreU (result, d, output + s);
    else
        hn::StoreN (result, d, output + s, (size_t) lanes);
}

// The texture of channels `channel` .. `channel` + numChannels - 1 (one or
// two) over N samples from sample s of the run (fewer at its end, where
// `full` is false), crossfaded into the output.
template <bool reverse, int numChannels, bool full>
HWY_INLINE void renderSamples (const RunArgs& run, const GrainPlace* places, const float* ring0,
                               const float* ring1, float* out0, float* out1, int s)
{
    const D d;
    const DI di;
    const int n = (int) hn::Lanes (d);
    const int lanes = full ? n : run.length - s;
    const auto shift = hn::LoadU (di, run.shifts + s);
    const float* rows = run.phaseRows;

    auto sum0 = hn::Zero (d);
    auto sum1 = hn::Zero (d);
    auto gainSum = hn::Zero (d);

    for (int first = 0; first < run.numGrains; first += n)
    {
       #if HWY_HAVE_SCALABLE
        const auto strides = hn::Mul (hn::Iota (di, 0), hn::Set (di, phaseRowStride));
       #else
        constexpr size_t maxLanes = hn::MaxLanes (D());
        V columns[maxLanes];

        for (size_t r = 0; r < maxLanes; ++r)
            columns[r] = hn::LoadU (d, rows + (s + (int) r) * phaseRowStride + first);

        transpose<maxLanes> (d, columns);
       #endif

        const int groupEnd = first + n < run.numGrains ? first + n : run.numGrains;

        for (int g = first; g < groupEnd; ++g)
        {
           #if HWY_HAVE_SCALABLE
            const auto phase = hn::GatherIndex (d, rows + s * phaseRowStride + g, strides);
           #else
            const auto phase = columns[g - first];
           #endif

            addGrain<reverse, numChannels, full> (run, places[g], g, s, lanes, phase, shift,
                                                  ring0, ring1, sum0, sum1, gainSum);
        }
    }

    mixInto<full> (run, out0, s, lanes, sum0, gainSum);

    if (numChannels == 2)
        mixInto<full> (run, out1, s, lanes, sum1, gainSum);
}

#if ! HWY_HAVE_SCALABLE
// Two vectors of N samples each from sample s, both full, in one pass over
// the grains: each grain's constants are fetched once for both, and the two
// vectors' work, independent of each other, overlaps. Each vector's sums are
// still formed grain after grain in slot order, exactly as renderSamples
// forms them.
template <bool reverse, int numChannels>
HWY_INLINE void renderPair (const RunArgs& run, const GrainPlace* places, const float* ring0,
                            const float* ring1, float* out0, float* out1, int s)
{
    const D d;
    const DI di;
    const int n = (int) hn::Lanes (d);
    const int s1 = s + n;
    const int step = reverse ? -1 : 1;
    const int below = reverse ? 1 : 0;  // the neighbour read lies below the read when reversed
    const auto lastStart = (unsigned) (run.ringLength - 2 * n - 1);
    const auto shiftA = hn::LoadU (di, run.shifts + s);
    const auto shiftB = hn::LoadU (di, run.shifts + s1);
    const int firstShiftA = run.shifts[s];
    const int firstShiftB = run.shifts[s1];
    const auto lastPlace = hn::Set (di, 2 * n - 1);
    const float* rows = run.phaseRows;

    constexpr size_t maxLanes = hn::MaxLanes (D());
    HWY_ALIGN float columnsA[maxLanes * maxLanes];
    HWY_ALIGN float columnsB[maxLanes * maxLanes];

    auto sum0A = hn::Zero (d);
    auto sum1A = hn::Zero (d);
    auto gainSumA = hn::Zero (d);
    auto sum0B = hn::Zero (d);
    auto sum1B = hn::Zero (d);
    auto gainSumB = hn::Zero (d);

    for (int first = 0; first < run.numGrains; first += n)
    {
        {
            V columns[maxLanes];

            for (size_t r = 0; r < maxLanes; ++r)
                columns[r] = hn::LoadU (d, rows + (s + (int) r) * phaseRowStride + first);

            transpose<maxLanes> (d, columns);

            for (size_t r = 0; r < maxLanes; ++r)
                hn::Store (columns[r], d, columnsA + r * maxLanes);

            for (size_t r = 0; r < maxLanes; ++r)
                columns[r] = hn::LoadU (d, rows + (s1 + (int) r) * phaseRowStride + first);

            transpose<maxLanes> (d, columns);

            for (size_t r = 0; r < maxLanes; ++r)
                hn::Store (columns[r], d, columnsB + r * maxLanes);
        }

        const int groupEnd = first + n < run.numGrains ? first + n : run.numGrains;

        for (int g = first; g < groupEnd; ++g)
        {
            const auto& place = places[g];
            const auto phaseA = hn::Load (d, columnsA + (g - first) * (int) maxLanes);
            const auto phaseB = hn::Load (d, columnsB + (g - first) * (int) maxLanes);

            // Phases are never negative and stay far below 2^31.
            const auto iA = hn::ConvertInRangeTo (di, phaseA);
            const auto iB = hn::ConvertInRangeTo (di, phaseB);
            const auto base = hn::Set (di, place.readBase);
            const auto readA = reverse ? hn::Add (hn::Sub (base, iA), shiftA) : hn::Add (hn::Add (base, iA), shiftA);
            const auto readB = reverse ? hn::Add (hn::Sub (base, iB), shiftB) : hn::Add (hn::Add (base, iB), shiftB);

            // The first reads again, in scalar registers: the loads' address
            // then does not wait for the vector work.
            const int stepA = (int) rows[s * phaseRowStride + g];
            const int stepB = (int) rows[s1 * phaseRowStride + g];
            const int readBase = place.readBase + place.startOffset;
            const int startA = readBase + (reverse ? -stepA : stepA) + firstShiftA;
            const int startB = readBase + (reverse ? -stepB : stepB) + firstShiftB;

            const auto bias = hn::Set (di, place.placeBias);
            const auto placeA = hn::Add (hn::Sub (readA, hn::BroadcastLane<0> (readA)), bias);
            const auto placeB = hn::Add (hn::Sub (readB, hn::BroadcastLane<0> (readB)), bias);

            // As in addGrain, for both vectors with one check.
            if (HWY_LIKELY ((unsigned) (startA - below) <= lastStart
                            && (unsigned) (startB - below) <= lastStart
                            && hn::AllFalse (di, hn::IsNegative (hn::Or (hn::Or (placeA, hn::Sub (lastPlace, placeA)),
                                                                         hn::Or (placeB, hn::Sub (lastPlace, placeB)))))))
            {
                const auto fractionA = hn::Sub (phaseA, hn::ConvertTo (d, iA));
                const auto fractionB = hn::Sub (phaseB, hn::ConvertTo (d, iB));
                const auto gainA = hn::LoadU (d, place.window + s);
                const auto gainB = hn::LoadU (d, place.window + s1);
                gainSumA = hn::Add (gainSumA, gainA);
                gainSumB = hn::Add (gainSumB, gainB);

                const auto lookupA = hn::IndicesFromVec (d, placeA);
                const auto lookupB = hn::IndicesFromVec (d, placeB);

                const auto addChannel = [&] (const float* ring, V& sumA, V& sumB)
                {
                    const auto valueA = readTogether (ring, startA, step, lookupA, fractionA);
                    const auto valueB = readTogether (ring, startB, step, lookupB, fractionB);
                    sumA = hn::Add (sumA, hn::Mul (valueA, gainA));
                    sumB = hn::Add (sumB, hn::Mul (valueB, gainB));
                };

                addChannel (ring0, sum0A, sum0B);

                if (numChannels == 2)
                    addChannel (ring1, sum1A, sum1B);
            }
            else
            {
                addGrain<reverse, numChannels, true> (run, place, g, s, n, phaseA, shiftA,
                                                      ring0, ring1, sum0A, sum1A, gainSumA);
                addGrain<reverse, numChannels, true> (run, place, g, s1, n, phaseB, shiftB,
                                                      ring0, ring1, sum0B, sum1B, gainSumB);
            }
        }
    }

    mixInto<true> (run, out0, s, n, sum0A, gainSumA);
    mixInto<true> (run, out0, s1, n, sum0B, gainSumB);

    if (numChannels == 2)
    {
        mixInto<true> (run, out1, s, n, sum1A, gainSumA);
        mixInto<true> (run, out1, s1, n, sum1B, gainSumB);
    }
}
#endif

template <bool reverse, int numChannels>
HWY_INLINE void renderChannels (const RunArgs& run, const GrainPlace* places, int channel)
{
    const int n = (int) hn::Lanes (D());
    const float* ring0 = run.ring[channel];
    const float* ring1 = run.ring[channel + numChannels - 1];
    float* out0 = run.outputs[channel] + run.outputStart;
    float* out1 = run.outputs[channel + numChannels - 1] + run.outputStart;
    int s = 0;

   #if ! HWY_HAVE_SCALABLE
    for (; s + 2 * n <= run.length; s += 2 * n)
        renderPair<reverse, numChannels> (run, places, ring0, ring1, out0, out1, s);
   #endif

    for (; s + n <= run.length; s += n)
        renderSamples<reverse, numChannels, true> (run, places, ring0, ring1, out0, out1, s);

    if (s < run.length)
        renderSamples<reverse, numChannels, false> (run, places, ring0, ring1, out0, out1, s);
}

template <bool reverse>
HWY_INLINE void renderRun (const RunArgs& run)
{
    runPhaseChains (run.grains, run.numGrains, run.length, run.phaseRows);

    // Where each grain's windows of ring samples sit. Over a run the phase
    // and the scan offset each move one way only, so the first and the last
    // reads tell which way the grain moves.
    const int n = (int) hn::Lanes (D());
    const int below = reverse ? 1 : 0;  // the neighbour read lies below the read when reversed
    GrainPlace places[maxRunGrains];

    for (int g = 0; g < run.numGrains; ++g)
    {
        const auto& grain = run.grains[g];
        const int firstStep = (int) run.phaseRows[g];
        const int lastStep = (int) run.phaseRows[(run.length - 1) * phaseRowStride + g];
        const int firstRead = grain.readBase + (reverse ? -firstStep : firstStep) + run.shifts[0];
        const int lastRead = grain.readBase + (reverse ? -lastStep : lastStep) + run.shifts[run.length - 1];
        const int placeBias = lastRead < firstRead ? 2 * n - 1 : 0;
        const int start = firstRead - placeBias - below;

        places[g] = { grain.window, grain.readBase, placeBias,
                      wrapIndex (start, run.ringLength) + below - firstRead };
    }

    // Channels in pairs; each channel's sums are formed in slot order either way.
    for (int c = 0; c < run.numChannels; c += 2)
    {
        if (run.numChannels - c >= 2)
            renderChannels<reverse, 2> (run, places, c);
        else
            renderChannels<reverse, 1> (run, places, c);
    }
}

void RenderFrozenRun (const RunArgs& run)
{
    if (run.reverse)
        renderRun<true> (run);
    else
        renderRun<false> (run);
}

}  // namespace HWY_NAMESPACE
}  // namespace GrainKernels

HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace GrainKernels
{
    HWY_EXPORT (RenderFrozenRun);

    void renderFrozenRun (const RunArgs& run)
    {
        HWY_DYNAMIC_DISPATCH (RenderFrozenRun) (run);
    }
}
#endif
