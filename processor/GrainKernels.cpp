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
// grain and sample, its read's fraction and the ring index of the frame that
// holds the read and its neighbour in both channels (see FrameRing). The
// second takes one vector of samples after the other; for each it adds every
// grain's share, in slot order, to sums held in registers, then mixes. Only
// the additions wait for one another, never a grain's reads.
//
// However far apart the scan offset spreads a vector's reads, each costs one
// 16-byte load. Where vectors hold 16 samples, reads that lie close together
// are looked up instead (ReadKind). The kernels read nothing past a run's end.

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "processor/GrainKernels.cpp"
#include <hwy/foreach_target.h>  // must come before highway.h
#include <hwy/highway.h>

#include "processor/GrainKernels.h"

#include <algorithm>
#include <type_traits>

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
using V = hn::Vec<D>;
using VI = hn::Vec<DI>;

constexpr size_t maxLanes = hn::MaxLanes (D());
static_assert (chunkLength % maxLanes == 0 && maxRunGrains % maxLanes == 0, "vectors must tile the workspace");

// Far more than the rounding of a chunk's phase sums can move a step.
constexpr int wrapMargin = 64;

//==============================================================================
// Whether the compiler knows the size of the target's vectors, so that they
// can be kept in arrays. SVE's vectors are sizeless even at a fixed width.
#undef KRYOFAL_SIZED_VECTORS
#if HWY_HAVE_SCALABLE || HWY_TARGET_IS_SVE
 #define KRYOFAL_SIZED_VECTORS 0
#else
 #define KRYOFAL_SIZED_VECTORS 1
#endif

// Whether this target looks up reads that lie together (see ReadKind): where
// a vector holds 16 samples a lookup in two tables is one instruction, far
// cheaper than 16 frames. At narrower vectors the lookups cost about what
// the frames do, and choosing between them would cost a branch.
#if KRYOFAL_SIZED_VECTORS
constexpr bool lookUpTogether = maxLanes == (size_t) lookupLanes;
#else
constexpr bool lookUpTogether = false;
#endif

// A grain's frame indices, as the first pass keeps them: where they are
// loaded as vectors (for the lookups) in a column per grain, otherwise as
// they are formed, with the grains side by side.
constexpr int sampleStride = lookUpTogether ? 1 : maxRunGrains;
constexpr int grainStride = lookUpTogether ? chunkLength : 1;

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
// The grains' state as the first pass reads it, side by side.
struct GrainLanes
{
    HWY_ALIGN float phase[maxRunGrains];
    HWY_ALIGN float rate[maxRunGrains];
    HWY_ALIGN int32_t firstLoad[maxRunGrains];     // frame index of the run's first read, less its first step
};

// The first pass, for the N grains from `first` and the vector of N samples
// from sample s + v of the run. Only the chunk's first `valid` samples belong
// to the run, and only those advance the phases; the others read with the
// vector's first scan offset and the phase after the run's last sample, so
// that every frame they name lies in the ring.
//
// Each read's frame: a forward read and its neighbour are frame i's two
// halves; a reverse read's neighbour lies below it, so it takes frame i - 1,
// whose second half is the read and whose first is the neighbour.
template <bool reverse, bool full, bool wrap>
HWY_INLINE void placeVector (const RunArgs& run, int first, int s, int v, int valid,
                             VI load, V rate, V& phase, Workspace& work)
{
    const D d;
    const DI di;
    const int n = (int) hn::Lanes (d);
    const auto ringLength = hn::Set (di, run.ringLength);

    Rows<float> fractions;
    Rows<int32_t> indices;
    auto lowest = hn::Set (di, run.ringLength);
    auto highest = hn::Zero (di);

    for (int k = 0; k < n; ++k)
    {
        const bool inRun = full || k < valid - v;

        // Phases are never negative and stay far below 2^31.
        const auto step = hn::ConvertInRangeTo (di, phase);
        fractions.set (k, hn::Sub (phase, hn::ConvertTo (d, step)));

        const auto shift = hn::Set (di, run.shifts[s + (inRun ? v + k : v)]);
        auto index = hn::Add (reverse ? hn::Sub (load, step) : hn::Add (load, step), shift);

        // Within one ring of the run's first read, so one step either way wraps it.
        if (wrap)
        {
            index = hn::IfThenElse (hn::IsNegative (index), hn::Add (index, ringLength), index);
            index = hn::IfThenElse (hn::Lt (index, ringLength), index, hn::Sub (index, ringLength));
        }

        if constexpr (lookUpTogether)
        {
            lowest = hn::Min (lowest, index);
            highest = hn::Max (highest, index);
            indices.set (k, index);
        }
        else
        {
            hn::StoreU (index, di, work.frameIndices + (v + k) * sampleStride + first * grainStride);
        }

        if (inRun)
            phase = hn::Add (phase, rate);
    }

    fractions.storeColumns (work.fractions + first * chunkLength + v);

    if constexpr (lookUpTogether)
    {
        indices.storeColumns (work.frameIndices + first * grainStride + v * sampleStride);

        // The one place that decides how a vector reads: together where its
        // reads and their neighbours, one on, lie within the 2N ring samples
        // from the lowest, and those lie in the ring. Reads wrapped on either
        // side of the ring's end lie far apart.
        const auto together = hn::And (hn::Lt (hn::Sub (highest, lowest), hn::Set (di, 2 * n - 1)),
                                       hn::Le (lowest, hn::Set (di, run.ringLength - 2 * n)));
        const int vector = (v / n) * maxRunGrains + first;
        hn::StoreU (hn::VecFromMask (di, together), di, work.readKinds + vector);
        hn::StoreU (lowest, di, work.lowestReads + vector);
    }
}

static_assert (! lookUpTogether || chunkLength / maxLanes == (size_t) maxLookupVectors, "a lookup per vector");
static_assert (FrameRing::floatsPerFrame == 4 && FrameRing::floatsPerIndex == 2,
               "a frame is one 16-byte load, two floats per ring index");

// The first pass over the chunk's samples from sample s, of which the first
// `valid` belong to the run.
template <bool reverse>
HWY_INLINE void placeChunk (const RunArgs& run, GrainLanes& lanes, int s, int valid, Workspace& work)
{
    const D d;
    const DI di;
    const int n = (int) hn::Lanes (d);
    const int whole = valid / n * n;

    const auto shifts = std::minmax_element (run.shifts + s, run.shifts + s + valid);
    const auto lowestShift = hn::Set (di, *shifts.first);
    const auto highestShift = hn::Set (di, *shifts.second);

    for (int first = 0; first < run.numGrains; first += n)
    {
        const auto load = hn::Load (di, lanes.firstLoad + first);
        const auto rate = hn::Load (d, lanes.rate + first);
        auto phase = hn::Load (d, lanes.phase + first);

        // Most chunks of a grain read far from the ring's end and need no
        // wrapping. Over the chunk a grain's step grows from its present one
        // by about rate x valid; the margin covers the rounding of the phase
        // sums many times over.
        const auto lowestStep = hn::ConvertInRangeTo (di, phase);
        const auto highestStep = hn::Add (hn::ConvertInRangeTo (di, hn::Add (phase, hn::Mul (rate, hn::Set (d, (float) valid)))),
                                          hn::Set (di, wrapMargin));
        const auto lowest = hn::Add (reverse ? hn::Sub (load, highestStep) : hn::Add (load, lowestStep), lowestShift);
        const auto highest = hn::Add (reverse ? hn::Sub (load, lowestStep) : hn::Add (load, highestStep), highestShift);
        const bool inRing = hn::AllTrue (di, hn::And (hn::Not (hn::IsNegative (lowest)), hn::Lt (highest, hn::Set (di, run.ringLength))));

        const auto place = [&] (auto wrap)
        {
            for (int v = 0; v < whole; v += n)
                placeVector<reverse, true, wrap.value> (run, first, s, v, valid, load, rate, phase, work);

            if (whole < valid)
                placeVector<reverse, false, wrap.value> (run, first, s, whole, valid, load, rate, phase, work);
        };

        if (inRing)
            place (std::false_type());
        else
            place (std::true_type());

        hn::Store (phase, d, lanes.phase + first);
    }
}

//==============================================================================
#if KRYOFAL_SIZED_VECTORS
// Four vectors, each holding one whole frame in every 128-bit block, turned
// so that each holds one of the frames' four values: a 4 x 4 transpose
// within each block.
HWY_INLINE void transposeFrames (V& y0, V& y1, V& y2, V& y3)
{
    const D d;
    const hn::Repartition<double, D> dd;
    const auto t0 = hn::BitCast (dd, hn::InterleaveLower (d, y0, y1));
    const auto t1 = hn::BitCast (dd, hn::InterleaveUpper (d, y0, y1));
    const auto t2 = hn::BitCast (dd, hn::InterleaveLower (d, y2, y3));
    const auto t3 = hn::BitCast (dd, hn::InterleaveUpper (d, y2, y3));

    y0 = hn::BitCast (d, hn::InterleaveLower (dd, t0, t2));
    y1 = hn::BitCast (d, hn::InterleaveUpper (dd, t0, t2));
    y2 = hn::BitCast (d, hn::InterleaveLower (dd, t1, t3));
    y3 = hn::BitCast (d, hn::InterleaveUpper (dd, t1, t3));
}
#endif

// The N frames at the given ring indices, as channel 0 and 1
// at each frame's index, then channel 0 and 1 at the index after it. Where
// the target's vectors have a fixed size, every frame is one 128-bit load,
// placed so that the vector whose block b holds frames j, j + 4, ... comes
// out of the transpose with lanes in sample order. Elsewhere they are
// gathered.
HWY_INLINE void loadFrames (const float* frames, const int32_t* indices, V& first0, V& first1, V& second0, V& second1)
{
    const D d;

    // Indices are never negative: widened as unsigned, they scale in the address.
    const auto at = [&] (int k) { return frames + FrameRing::floatsPerIndex * (size_t) (uint32_t) indices[k * sampleStride]; };

   #if KRYOFAL_SIZED_VECTORS
    if constexpr (maxLanes == 4 || maxLanes == 8 || maxLanes == 16)
    {
        // Vector j holds in its 128-bit block b the frame of sample j + 4b.
        const auto block = [&] (int j)
        {
            if constexpr (maxLanes == 4)
            {
                return hn::LoadU (d, at (j));
            }
            else if constexpr (maxLanes == 8)
            {
                const hn::Half<D> dh;
                return hn::Combine (d, hn::LoadU (dh, at (j + 4)), hn::LoadU (dh, at (j)));
            }
            else
            {
                const hn::Half<D> dh;
                const hn::Half<decltype (dh)> dq;
                return hn::Combine (d, hn::Combine (dh, hn::LoadU (dq, at (j + 12)), hn::LoadU (dq, at (j + 8))),
                                       hn::Combine (dh, hn::LoadU (dq, at (j + 4)), hn::LoadU (dq, at (j))));
            }
        };

        first0 = block (0);
        first1 = block (1);
        second0 = block (2);
        second1 = block (3);
        transposeFrames (first0, first1, second0, second1);
        return;
    }
   #endif

    const DI di;
    const auto index = hn::ShiftLeft<1> (hn::GatherIndex (di, indices, hn::Mul (hn::Iota (di, 0), hn::Set (di, sampleStride))));
    first0 = hn::GatherIndex (d, frames, index);
    first1 = hn::GatherIndex (d, frames, hn::Add (index, hn::Set (di, 1)));
    second0 = hn::GatherIndex (d, frames, hn::Add (index, hn::Set (di, 2)));
    second1 = hn::GatherIndex (d, frames, hn::Add (index, hn::Set (di, 3)));
}

HWY_INLINE V interpolate (V a, V b, V fraction)
{
    return hn::Add (a, hn::Mul (hn::Sub (b, a), fraction));
}

// A grain's interpolated reads over one vector of samples, from the workspace
// entries of vector v (the first pass's indices for its samples).
template <bool reverse, int numChannels>
HWY_INLINE void readGrain (const Workspace& work, int g, int v, const float* ring0, const float* ring1,
                           const float* frames, V fraction, V& value0, V& value1)
{
    const D d;
    const DI di;
    const int32_t* indices = work.frameIndices + v * sampleStride + g * grainStride;
    V first0, first1, second0, second1;

    if constexpr (lookUpTogether)
    {
        const int vector = (v / lookupLanes) * maxRunGrains + g;

        if (work.readKinds[vector] == (int) ReadKind::together)
        {
            // Each read and its neighbour at their places among the 2N ring
            // samples from the lowest read.
            const int lowest = work.lowestReads[vector];
            const auto place = hn::Sub (hn::LoadU (di, indices), hn::Set (di, lowest));
            const auto firsts = hn::IndicesFromVec (d, place);
            const auto seconds = hn::IndicesFromVec (d, hn::Add (place, hn::Set (di, 1)));
            const auto lookUp = [&] (const float* ring, V& first, V& second)
            {
                const auto low = hn::LoadU (d, ring + lowest);
                const auto high = hn::LoadU (d, ring + lowest + lookupLanes);
                first = hn::TwoTablesLookupLanes (d, low, high, firsts);
                second = hn::TwoTablesLookupLanes (d, low, high, seconds);
            };

            lookUp (ring0, first0, second0);

            if constexpr (numChannels == 2)
                lookUp (ring1, first1, second1);
        }
        else
        {
            loadFrames (frames, indices, first0, first1, second0, second1);
        }
    }
    else
    {
        loadFrames (frames, indices, first0, first1, second0, second1);
    }

    // Forward a read is a frame's first half and its neighbour the second;
    // reversed, the other way round.
    value0 = reverse ? interpolate (second0, first0, fraction) : interpolate (first0, second0, fraction);

    if constexpr (numChannels == 2)
        value1 = reverse ? interpolate (second1, first1, fraction) : interpolate (first1, second1, fraction);
}

// The texture as sum / gainSum where audible, crossfaded into the output
// at N samples from sample s (the first `lanes` of them).
template <bool full>
HWY_INLINE void mixInto (const RunArgs& run, float* output, int s, int lanes, V sum, V gainSum)
{
    const D d;
    const auto fade = full ? hn::LoadU (d, run.fades + s) : hn::LoadN (d, run.fades + s, (size_t) lanes);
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

// The second pass for vector v of the chunk from sample s (the first `lanes`
// of its samples) and channels `channel` .. `channel` + numChannels - 1 (one
// or two, a pair of the frame ring): every grain's gain and weighted reads,
// added to the sums in slot order, then the mix. The sums stay in registers;
// the grains' reads do not wait for one another, only their additions do.
template <bool reverse, int numChannels, bool full>
HWY_INLINE void renderVector (const RunArgs& run, const Workspace& work, const float* const* windows, int channel,
                              int s, int v, int lanes)
{
    const D d;
    const float* frames = run.frames->pair (channel / 2);
    const float* ring0 = run.ring[channel];
    const float* ring1 = run.ring[channel + numChannels - 1];

    auto sum0 = hn::Zero (d);
    auto sum1 = hn::Zero (d);
    auto gainSum = hn::Zero (d);

    for (int g = 0; g < run.numGrains; ++g)
    {
        const auto gain = full ? hn::LoadU (d, windows[g] + v) : hn::LoadN (d, windows[g] + v, (size_t) lanes);
        const auto fraction = hn::LoadU (d, work.fractions + g * chunkLength + v);

        V value0, value1;
        readGrain<reverse, numChannels> (work, g, v, ring0, ring1, frames, fraction, value0, value1);

        sum0 = hn::Add (sum0, hn::Mul (value0, gain));

        if constexpr (numChannels == 2)
            sum1 = hn::Add (sum1, hn::Mul (value1, gain));

        gainSum = hn::Add (gainSum, gain);
    }

    mixInto<full> (run, run.outputs[channel] + run.outputStart, s + v, lanes, sum0, gainSum);

    if constexpr (numChannels == 2)
        mixInto<full> (run, run.outputs[channel + 1] + run.outputStart, s + v, lanes, sum1, gainSum);
}

template <bool reverse>
HWY_INLINE void renderRun (const RunArgs& run)
{
    // Columns past the last grain hold no grain; they are worked out but
    // never read.
    GrainLanes lanes {};

    // Each grain's frame index at the run's first sample, wrapped into the
    // ring; later reads are worked out from it.
    const int below = reverse ? 1 : 0;

    for (int g = 0; g < run.numGrains; ++g)
    {
        const auto& grain = run.grains[g];
        const int firstStep = (int) grain.phase;
        const int firstRead = grain.readBase + (reverse ? -firstStep : firstStep) + run.shifts[0] - below;

        lanes.phase[g] = grain.phase;
        lanes.rate[g] = grain.rate;
        lanes.firstLoad[g] = wrapIndex (firstRead, run.ringLength) - run.shifts[0] + (reverse ? firstStep : -firstStep);
    }

    const int n = (int) hn::Lanes (D());

    for (int s = 0; s < run.length; s += chunkLength)
    {
        const int valid = std::min (chunkLength, run.length - s);
        const int whole = valid / n * n;

        placeChunk<reverse> (run, lanes, s, valid, *run.workspace);

        const float* windows[maxRunGrains];

        for (int g = 0; g < run.numGrains; ++g)
            windows[g] = run.grains[g].window + s;

        // Channels in pairs; each channel's sums are formed in slot order either way.
        for (int c = 0; c < run.numChannels; c += 2)
        {
            const auto render = [&] (auto numChannels)
            {
                for (int v = 0; v < whole; v += n)
                    renderVector<reverse, numChannels.value, true> (run, *run.workspace, windows, c, s, v, n);

                if (whole < valid)
                    renderVector<reverse, numChannels.value, false> (run, *run.workspace, windows, c, s, whole,
                                                                    valid - whole);
            };

            if (run.numChannels - c >= 2)
                render (std::integral_constant<int, 2>());
            else
                render (std::integral_constant<int, 1>());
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

// Which form the dispatch picks, so that the tests and the benchmark can
// prove that a forced instruction set is the one that ran.
HWY_BEFORE_NAMESPACE();
namespace GrainKernels
{
namespace HWY_NAMESPACE
{
int64_t DispatchedTarget()
{
    return HWY_TARGET;
}
}  // namespace HWY_NAMESPACE
}  // namespace GrainKernels
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace GrainKernels
{
    HWY_EXPORT (RenderFrozenRun);
    HWY_EXPORT (DispatchedTarget);

    void renderFrozenRun (const RunArgs& run)
    {
        HWY_DYNAMIC_DISPATCH (RenderFrozenRun) (run);
    }

    std::int64_t dispatchedTarget()
    {
        return HWY_DYNAMIC_DISPATCH (DispatchedTarget)();
    }
}
#endif
