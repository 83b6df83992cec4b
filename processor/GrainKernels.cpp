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
using DU = hn::RebindToUnsigned<D>;
using V = hn::Vec<D>;
using VI = hn::Vec<DI>;

//==============================================================================
// The phase chains: one addition per sample and grain, in sample order, with
// the grains side by side. Row s holds every grain's phase at sample s.
HWY_INLINE void runPhaseChains (RunGrain* grains, int numGrains, int length, float* rows)
{
    const D d;
    const int lanes = (int) hn::Lanes (d);

    HWY_ALIGN float phase[maxRunGrains + 16] = {};
    HWY_ALIGN float rate[maxRunGrains + 16] = {};

    for (int g = 0; g < numGrains; ++g)
    {
        phase[g] = grains[g].phase;
        rate[g] = grains[g].rate;
    }

    for (int first = 0; first < numGrains; first += lanes)
    {
        auto p = hn::Load (d, phase + first);
        const auto r = hn::Load (d, rate + first);

        for (int s = 0; s < length; ++s)
        {
            hn::StoreU (p, d, rows + s * phaseRowStride + first);
            p = hn::Add (p, r);
        }

        hn::Store (p, d, phase + first);
    }

    for (int g = 0; g < numGrains; ++g)
        grains[g].phase = phase[g];
}

#if ! HWY_HAVE_SCALABLE
// Turns N rows (one per sample, lanes across grains) into N columns (one per
// grain, lanes across samples): log2 (N) perfect shuffles.
template <size_t N>
HWY_INLINE void transpose (D d, V* rows)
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
#endif

//==============================================================================
// A grain reads the ring nearly in order, so its N reads usually fall within
// 2N neighbouring ring samples: two plain loads and a lookup then replace 2N
// scattered loads. Returns whether they do, with the first of those samples
// and each read's place among them; otherwise (the ring's end, a fast-moving
// scan offset) gives each read's wrapped ring index, to be gathered.
HWY_INLINE bool locateReads (VI readA, int firstRead, int lastRead, int lanes, bool reverse, int ringLength,
                             int& start, VI& placeA, VI& placeB)
{
    const DI di;
    const DU du;
    const int n = (int) hn::Lanes (di);

    const int lowest = firstRead < lastRead ? firstRead : lastRead;
    auto offset = hn::Sub (readA, hn::Set (di, lowest));

    // Samples past the run's end read nothing; their lanes stay in range.
    if (lanes < n)
        offset = hn::IfThenElseZero (hn::FirstN (di, (size_t) lanes), offset);

    // Unsigned, so that a read below the lowest bound counts as outside.
    const auto inside = hn::Lt (hn::BitCast (du, offset), hn::Set (du, (uint32_t) (2 * n - 1)));

    start = reverse ? lowest - 1 : lowest;
    start -= start >= ringLength ? ringLength : 0;
    start += start < 0 ? ringLength : 0;

    if (hn::AllTrue (du, inside) && start >= 0 && start <= ringLength - 2 * n)
    {
        const auto one = hn::Set (di, 1);
        placeA = reverse ? hn::Add (offset, one) : offset;
        placeB = reverse ? offset : hn::Add (offset, one);
        return true;
    }

    HWY_ALIGN int32_t a[16];
    HWY_ALIGN int32_t b[16];
    hn::Store (readA, di, a);

    for (int lane = 0; lane < n; ++lane)
    {
        a[lane] = wrapIndex (a[lane], ringLength);
        b[lane] = wrapIndex (a[lane] + (reverse ? -1 : 1), ringLength);
    }

    placeA = hn::Load (di, a);
    placeB = hn::Load (di, b);
    return false;
}

// a + (b - a) * fraction, for one channel: from the 2N ring samples at
// `start` when `nearby`, else gathered at the ring indices.
HWY_INLINE V interpolate (bool nearby, int start, VI placeA, VI placeB, const float* ring, V fraction)
{
    const D d;
    const int n = (int) hn::Lanes (d);

    if (nearby)
    {
        const auto low = hn::LoadU (d, ring + start);
        const auto high = hn::LoadU (d, ring + start + n);
        const auto a = hn::TwoTablesLookupLanes (d, low, high, hn::IndicesFromVec (d, placeA));
        const auto b = hn::TwoTablesLookupLanes (d, low, high, hn::IndicesFromVec (d, placeB));
        return hn::Add (a, hn::Mul (hn::Sub (b, a), fraction));
    }

    const auto a = hn::GatherIndex (d, ring, placeA);
    const auto b = hn::GatherIndex (d, ring, placeB);
    return hn::Add (a, hn::Mul (hn::Sub (b, a), fraction));
}

//==============================================================================
// The texture of channels `channel` .. `channel` + numChannels - 1 (one or
// two) over the run, crossfaded into the output.
template <int numChannels>
HWY_INLINE void renderChannels (const RunArgs& run, const float* rows, int channel)
{
    const D d;
    const DI di;
    const int n = (int) hn::Lanes (d);
    const float* ring0 = run.ring[channel];
    const float* ring1 = run.ring[channel + numChannels - 1];
    float* out0 = run.outputs[channel] + run.outputStart;
    float* out1 = run.outputs[channel + numChannels - 1] + run.outputStart;

    for (int s = 0; s < run.length; s += n)
    {
        const int lanes = run.length - s < n ? run.length - s : n;
        const auto shift = hn::LoadU (di, run.shifts + s);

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
                const auto& grain = run.grains[g];

               #if HWY_HAVE_SCALABLE
                const auto phase = hn::GatherIndex (d, rows + s * phaseRowStride + g, strides);
               #else
                const auto phase = columns[g - first];
               #endif

                const auto i = hn::ConvertTo (di, phase);
                const auto fraction = hn::Sub (phase, hn::ConvertTo (d, i));
                const auto gain = lanes == n ? hn::LoadU (d, grain.window + s)
                                             : hn::LoadN (d, grain.window + s, (size_t) lanes);
                gainSum = hn::Add (gainSum, gain);

                const auto base = hn::Set (di, grain.readBase);
                const auto readA = run.reverse ? hn::Add (hn::Sub (base, i), shift)
                                               : hn::Add (hn::Add (base, i), shift);

                // The first and the last read bound the others when the
                // grain moves steadily; locateReads checks that they do.
                const int firstStep = (int) rows[s * phaseRowStride + g];
                const int lastStep = (int) rows[(s + lanes - 1) * phaseRowStride + g];
                const int firstRead = run.reverse ? grain.readBase - firstStep + run.shifts[s]
                                                  : grain.readBase + firstStep + run.shifts[s];
                const int lastRead = run.reverse ? grain.readBase - lastStep + run.shifts[s + lanes - 1]
                                                 : grain.readBase + lastStep + run.shifts[s + lanes - 1];

                int start = 0;
                auto placeA = hn::Zero (di);
                auto placeB = hn::Zero (di);
                const bool nearby = locateReads (readA, firstRead, lastRead, lanes, run.reverse, run.ringLength,
                                                 start, placeA, placeB);

                sum0 = hn::Add (sum0, hn::Mul (interpolate (nearby, start, placeA, placeB, ring0, fraction), gain));

                if (numChannels == 2)
                    sum1 = hn::Add (sum1, hn::Mul (interpolate (nearby, start, placeA, placeB, ring1, fraction), gain));
            }
        }

        const auto fade = hn::LoadU (d, run.fades + s);
        const auto keep = hn::Sub (hn::Set (d, 1.0f), fade);
        const auto audible = hn::Gt (gainSum, hn::Set (d, 1.0e-6f));

        const auto mix = [&] (float* output, V sum)
        {
            const auto texture = hn::IfThenElseZero (audible, hn::Div (sum, gainSum));
            const auto input = lanes == n ? hn::LoadU (d, output + s) : hn::LoadN (d, output + s, (size_t) lanes);
            const auto result = hn::Add (hn::Mul (keep, input), hn::Mul (fade, texture));

            if (lanes == n)
                hn::StoreU (result, d, output + s);
            else
                hn::StoreN (result, d, output + s, (size_t) lanes);
        };

        mix (out0, sum0);

        if (numChannels == 2)
            mix (out1, sum1);
    }
}

void RenderFrozenRun (const RunArgs& run)
{
    runPhaseChains (run.grains, run.numGrains, run.length, run.phaseRows);

    // Channels in pairs; each channel's sums are formed in slot order either way.
    for (int c = 0; c < run.numChannels; c += 2)
    {
        if (run.numChannels - c >= 2)
            renderChannels<2> (run, run.phaseRows, c);
        else
            renderChannels<1> (run, run.phaseRows, c);
    }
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
