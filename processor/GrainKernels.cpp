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
//
// A run is rendered a chunk of samples at a time, in two passes. The first
// runs the phase chains with the grains side by side and works out, for each
// grain and vector of N samples, where its reads lie in the ring. The second
// takes one grain after the other over the whole chunk, adding its share to
// sums kept in memory: each sample's sums still take the grains in slot
// order, and the vectors of one grain do not wait for one another.

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "processor/GrainKernels.cpp"
#include <hwy/foreach_target.h>  // must come before highway.h
#include <hwy/highway.h>

#include "processor/GrainKernels.h"

#include <algorithm>

HWY_BEFORE_NAMESPACE();

namespace GrainKernels
{
namespace HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

// At most 16 samples side by side, so that a group of grains fits the
// workspace's columns on every target.
using D = hn::CappedTag<float, 16>;
using DI = hn::RebindToSigned<D>;
using DU = hn::RebindToUnsigned<D>;
using V = hn::Vec<D>;
using VI = hn::Vec<DI>;

constexpr size_t maxLanes = hn::MaxLanes (D());
static_assert (chunkLength % maxLanes == 0 && maxRunGrains % maxLanes == 0, "vectors must tile the workspace");
static_assert (maxLanes >= (size_t) minVectorLanes, "the workspace has room for chunkLength / minVectorLanes vectors");

// A window start no vector has: a vector marked with it reads through the
// slow path.
constexpr int32_t noWindow = -(1 << 30);

// Added to the window start of a vector whose reads (and their neighbours)
// lie within N ring samples: one table then holds them. Starts lie below it.
constexpr int32_t oneTable = 1 << 29;

//==============================================================================
// Whether the compiler knows the size of the target's vectors, so that they
// can be kept in arrays. SVE's vectors are sizeless even at a fixed width.
#undef KRYOFAL_SIZED_VECTORS
#if HWY_HAVE_SCALABLE || HWY_TARGET_IS_SVE
 #define KRYOFAL_SIZED_VECTORS 0
#else
 #define KRYOFAL_SIZED_VECTORS 1
#endif

#if KRYOFAL_SIZED_VECTORS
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

// N rows of N values, one per sample of a vector with the grains side by
// side, turned into columns (one per grain) on the way to the workspace. The
// rows stay in registers where the target's vectors have a fixed size.
template <typename T>
class Rows
{
public:
    using DT = hn::Rebind<T, D>;
    using VT = hn::Vec<DT>;

   #if ! KRYOFAL_SIZED_VECTORS
    void set (int k, VT row)    { hn::Store (row, DT(), lanes + k * (int) maxLanes); }
    VT get (int k) const        { return hn::Load (DT(), lanes + k * (int) maxLanes); }

    // Lane j of every row to dest + j * chunkLength, in row order.
    void storeColumns (T* dest) const
    {
        const int n = (int) hn::Lanes (D());

        for (int j = 0; j < n; ++j)
            for (int k = 0; k < n; ++k)
                dest[j * chunkLength + k] = lanes[k * (int) maxLanes + j];
    }

private:
    HWY_ALIGN T lanes[maxLanes * maxLanes];
   #else
    // Written out, so that it is compiled for the target (GCC leaves the
    // implicit one without the target's options).
    Rows() {}

    void set (int k, VT row)    { rows[k] = row; }
    VT get (int k) const        { return rows[k]; }

    void storeColumns (T* dest) const
    {
        const D d;
        V columns[maxLanes];

        for (size_t k = 0; k < maxLanes; ++k)
            columns[k] = hn::BitCast (d, rows[k]);

        transpose<maxLanes> (d, columns);

        for (size_t j = 0; j < maxLanes; ++j)
            hn::StoreU (hn::BitCast (DT(), columns[j]), DT(), dest + j * chunkLength);
    }

private:
    VT rows[maxLanes];
   #endif
};

//==============================================================================
// The grains' state as the passes read it, side by side, and the scan
// offset's steps over the chunk (from each vector's first sample).
struct GrainLanes
{
    HWY_ALIGN float phase[maxRunGrains];
    HWY_ALIGN float rate[maxRunGrains];
    HWY_ALIGN int32_t readBase[maxRunGrains];
    int32_t shiftSteps[chunkLength];
};

// The first pass, for the N grains from `first` and the vector of N samples
// from sample s + v of the run. Only the chunk's first `valid` samples belong
// to the run, and only those advance the phases.
//
// A grain reads the ring nearly in order, so the N reads of one vector (and
// their neighbours, one sample on in the reading direction) usually lie
// within 2N ring samples: two plain loads and a lookup then replace 2N
// scattered loads, and within N samples one of each will do. The samples
// start at the vector's lowest read. A vector whose reads spread wider, or
// whose samples would cross the ring's end, is marked to read through the
// slow path (wrapped one by one and gathered, with the same values).
template <bool reverse, bool full>
HWY_INLINE void placeVector (const RunArgs& run, const GrainLanes& lanes, int first, int s, int v, int valid,
                             VI base, V rate, V& phase, Workspace& work)
{
    const D d;
    const DI di;
    const DU du;
    const int n = (int) hn::Lanes (d);
    const int below = reverse ? 1 : 0;  // the neighbour read lies below the read when reversed
    const auto ringLength = hn::Set (di, run.ringLength);

    Rows<int32_t> places;
    Rows<float> fractions;

    // Phases are never negative and stay far below 2^31.
    const auto firstStep = hn::ConvertInRangeTo (di, phase);
    auto lowest = hn::Zero (di);
    auto highest = hn::Zero (di);

    for (int k = 0; k < n; ++k)
    {
        const auto step = hn::ConvertInRangeTo (di, phase);
        fractions.set (k, hn::Sub (phase, hn::ConvertTo (d, step)));

        // Each read's distance from the vector's first, in ring samples;
        // samples past the run's end stay at the first.
        auto distance = hn::Zero (di);

        if (full || k < valid - v)
        {
            const auto moved = reverse ? hn::Sub (firstStep, step) : hn::Sub (step, firstStep);
            distance = hn::Add (moved, hn::Set (di, lanes.shiftSteps[v + k]));
            phase = hn::Add (phase, rate);
        }

        lowest = hn::Min (lowest, distance);
        highest = hn::Max (highest, distance);
        places.set (k, distance);
    }

    // The window's start: the vector's lowest read, wrapped into the ring.
    const auto firstRead = hn::Add (reverse ? hn::Sub (base, firstStep) : hn::Add (base, firstStep),
                                    hn::Set (di, run.shifts[s + v]));
    const auto unwrappedStart = hn::Add (firstRead, lowest);
    auto start = hn::IfThenElse (hn::IsNegative (unwrappedStart), hn::Add (unwrappedStart, ringLength), unwrappedStart);
    start = hn::IfThenElse (hn::Lt (start, ringLength), start, hn::Sub (start, ringLength));

    // Unsigned, so that a start below the ring counts as outside.
    const auto lastStart = hn::Set (du, (uint32_t) (run.ringLength - 2 * n - 1));
    const auto inRing = hn::RebindMask (di, hn::Le (hn::BitCast (du, hn::Sub (start, hn::Set (di, below))), lastStart));
    const auto spread = hn::Sub (highest, lowest);
    const auto narrow = hn::Le (spread, hn::Set (di, 2 * n - 1));
    const auto oneTableStart = hn::IfThenElse (hn::Lt (spread, hn::Set (di, n)), hn::Add (start, hn::Set (di, oneTable)), start);
    const auto windowStart = hn::IfThenElse (hn::And (inRing, narrow), oneTableStart, hn::Set (di, noWindow));

    const int vector = v / n;
    hn::StoreU (windowStart, di, work.windowStarts + vector * maxRunGrains + first);
    hn::StoreU (unwrappedStart, di, work.unwrappedStarts + vector * maxRunGrains + first);

    // Places among the window's samples.
    for (int k = 0; k < n; ++k)
        places.set (k, hn::Sub (places.get (k), lowest));

    places.storeColumns (work.places + first * chunkLength + v);
    fractions.storeColumns (work.fractions + first * chunkLength + v);
}

// The first pass over the chunk's samples from sample s, of which the first
// `valid` belong to the run.
template <bool reverse>
HWY_INLINE void placeChunk (const RunArgs& run, GrainLanes& lanes, int s, int valid, Workspace& work)
{
    const D d;
    const DI di;
    const int n = (int) hn::Lanes (d);
    const int whole = valid / n * n;

    for (int v = 0; v < valid; v += n)
        for (int k = 0; k < n && v + k < valid; ++k)
            lanes.shiftSteps[v + k] = run.shifts[s + v + k] - run.shifts[s + v];

    for (int first = 0; first < run.numGrains; first += n)
    {
        const auto base = hn::Load (di, lanes.readBase + first);
        const auto rate = hn::Load (d, lanes.rate + first);
        auto phase = hn::Load (d, lanes.phase + first);

        for (int v = 0; v < whole; v += n)
            placeVector<reverse, true> (run, lanes, first, s, v, valid, base, rate, phase, work);

        if (whole < valid)
            placeVector<reverse, false> (run, lanes, first, s, whole, valid, base, rate, phase, work);

        hn::Store (phase, d, lanes.phase + first);
    }
}

//==============================================================================
// Both reads of one grain for N samples of one channel, gathered one by one:
// for reads that do not lie together (see placeVector).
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

// The sums of one or two channels and of the gains over a chunk, waiting in
// memory between grains.
struct ChunkSums
{
    HWY_ALIGN float channel[2][chunkLength];
    HWY_ALIGN float gain[chunkLength];
};

// What the second pass reads for one grain over a chunk, held apart from
// the run so that it stays in registers.
struct GrainReads
{
    const float* window;            // its gains from the chunk's first sample
    const float* fractions;         // its column in the workspace
    const int* places;
    const int* windowStarts;        // its vector 0 entry (then one per maxRunGrains)
    const int* unwrappedStarts;
};

// A grain's share of the N samples of vector v of the chunk (the first
// `lanes` of them): its gain and its weighted reads, added to the sums.
template <bool reverse, int numChannels, bool full>
HWY_INLINE void addVector (const GrainReads& grain, int v, int lanes, int ringLength,
                           const float* ring0, const float* ring1, ChunkSums& sums)
{
    const D d;
    const DI di;
    const int n = (int) hn::Lanes (d);
    const int step = reverse ? -1 : 1;
    const int below = reverse ? 1 : 0;
    const auto lastStart = (unsigned) (ringLength - 2 * n - 1);
    const int vector = (v / n) * maxRunGrains;

    const auto gain = full ? hn::LoadU (d, grain.window + v) : hn::LoadN (d, grain.window + v, (size_t) lanes);
    const auto fraction = hn::LoadU (d, grain.fractions + v);
    const auto place = hn::LoadU (di, grain.places + v);
    const int start = grain.windowStarts[vector];
    V value0, value1;

    if (start >= oneTable)
    {
        const auto lookup = hn::IndicesFromVec (d, place);
        const float* first0 = ring0 + start - oneTable;
        value0 = interpolate (hn::TableLookupLanes (hn::LoadU (d, first0), lookup),
                              hn::TableLookupLanes (hn::LoadU (d, first0 + step), lookup), fraction);

        if (numChannels == 2)
        {
            const float* first1 = ring1 + start - oneTable;
            value1 = interpolate (hn::TableLookupLanes (hn::LoadU (d, first1), lookup),
                                  hn::TableLookupLanes (hn::LoadU (d, first1 + step), lookup), fraction);
        }
    }
    else if (HWY_LIKELY ((unsigned) (start - below) <= lastStart))
    {
        // The neighbours lie one sample on in the reading direction:
        // at the same places among the ring samples one sample on.
        const auto lookup = hn::IndicesFromVec (d, place);
        value0 = readTogether (ring0, start, step, lookup, fraction);

        if (numChannels == 2)
            value1 = readTogether (ring1, start, step, lookup, fraction);
    }
    else
    {
        HWY_ALIGN int32_t indexA[maxLanes];
        HWY_ALIGN int32_t indexB[maxLanes];
        wrapReads (hn::Add (place, hn::Set (di, grain.unwrappedStarts[vector])), reverse, ringLength, indexA, indexB);
        const auto gatherA = hn::Load (di, indexA);
        const auto gatherB = hn::Load (di, indexB);

        value0 = interpolate (hn::GatherIndex (d, ring0, gatherA), hn::GatherIndex (d, ring0, gatherB), fraction);

        if (numChannels == 2)
            value1 = interpolate (hn::GatherIndex (d, ring1, gatherA), hn::GatherIndex (d, ring1, gatherB), fraction);
    }

    const auto addTo = [&] (float* sum, V value)
    {
        hn::Store (hn::Add (hn::Load (d, sum + v), value), d, sum + v);
    };

    addTo (sums.channel[0], hn::Mul (value0, gain));

    if (numChannels == 2)
        addTo (sums.channel[1], hn::Mul (value1, gain));

    addTo (sums.gain, gain);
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

// The second pass, for channels `channel` .. `channel` + numChannels - 1
// (one or two) over the chunk's samples from sample s, of which the first
// `valid` belong to the run: every grain in slot order, then the mix.
template <bool reverse, int numChannels>
HWY_INLINE void renderChannels (const RunArgs& run, const Workspace& work, int channel, int s, int valid)
{
    const D d;
    const int n = (int) hn::Lanes (d);
    const int whole = valid / n * n;
    const float* ring0 = run.ring[channel];
    const float* ring1 = run.ring[channel + numChannels - 1];

    ChunkSums sums;

    for (int v = 0; v < valid; v += n)
    {
        hn::Store (hn::Zero (d), d, sums.channel[0] + v);
        hn::Store (hn::Zero (d), d, sums.channel[1] + v);
        hn::Store (hn::Zero (d), d, sums.gain + v);
    }

    for (int g = 0; g < run.numGrains; ++g)
    {
        const GrainReads grain { run.grains[g].window + s, work.fractions + g * chunkLength, work.places + g * chunkLength,
                                 work.windowStarts + g, work.unwrappedStarts + g };

        for (int v = 0; v < whole; v += n)
            addVector<reverse, numChannels, true> (grain, v, n, run.ringLength, ring0, ring1, sums);

        if (whole < valid)
            addVector<reverse, numChannels, false> (grain, whole, valid - whole, run.ringLength, ring0, ring1, sums);
    }

    for (int c = 0; c < numChannels; ++c)
    {
        float* output = run.outputs[channel + c] + run.outputStart;

        for (int v = 0; v < whole; v += n)
            mixInto<true> (run, output, s + v, n, hn::Load (d, sums.channel[c] + v), hn::Load (d, sums.gain + v));

        if (whole < valid)
            mixInto<false> (run, output, s + whole, valid - whole, hn::Load (d, sums.channel[c] + whole),
                            hn::Load (d, sums.gain + whole));
    }
}

template <bool reverse>
HWY_INLINE void renderRun (const RunArgs& run)
{
    // Columns past the last grain hold no grain; they are worked out but
    // never read.
    GrainLanes lanes {};

    // Each grain's reads are taken from a base moved by whole rings so that
    // its first read lies in the ring: over a run they then stay within a
    // ring's length of it, and one step wraps each window's start.
    for (int g = 0; g < run.numGrains; ++g)
    {
        const auto& grain = run.grains[g];
        const int firstStep = (int) grain.phase;
        const int firstRead = grain.readBase + (reverse ? -firstStep : firstStep) + run.shifts[0];

        lanes.phase[g] = grain.phase;
        lanes.rate[g] = grain.rate;
        lanes.readBase[g] = grain.readBase + wrapIndex (firstRead, run.ringLength) - firstRead;
    }

    for (int s = 0; s < run.length; s += chunkLength)
    {
        const int valid = std::min (chunkLength, run.length - s);

        placeChunk<reverse> (run, lanes, s, valid, *run.workspace);

        // Channels in pairs; each channel's sums are formed in slot order either way.
        for (int c = 0; c < run.numChannels; c += 2)
        {
            if (run.numChannels - c >= 2)
                renderChannels<reverse, 2> (run, *run.workspace, c, s, valid);
            else
                renderChannels<reverse, 1> (run, *run.workspace, c, s, valid);
        }
    }

    for (int g = 0; g < run.numGrains; ++g)
        run.grains[g].phase = lanes.phase[g];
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
