// The splice search's inner loops, written once against Highway's portable
// vectors and compiled for every instruction set its dispatch knows.
//
// Each lane holds one candidate, so the vectors change only which candidates
// are formed together, never how one is formed: every energy and template
// product is 0 plus its 64 terms in term order, each term a multiplication
// followed by an addition (never a fused multiply-add, and the build turns
// contraction off), all in single precision; every mean is 0 plus the
// channels in order, divided by the channel count; every correlation is the
// quotient by the root of the product. So each result is the very float the
// plain one-candidate-at-a-time search gives, at every target.

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "processor/SpliceKernels.cpp"
#include <hwy/foreach_target.h>  // must come before highway.h
#include <hwy/highway.h>

#include "SpliceKernels.h"

HWY_BEFORE_NAMESPACE();

namespace SpliceKernels
{
namespace HWY_NAMESPACE
{
    namespace hn = hwy::HWY_NAMESPACE;

    // The candidate loops go through this many vectors of neighbouring
    // candidates at a time, and so may form (and read the rows for) up to
    // that many vectors past the last candidate asked for.
    constexpr int vectorsPerPass = 8;
    static_assert (vectorsPerPass * hn::MaxLanes (hn::ScalableTag<float>()) <= (size_t) maxCandidatesPastEnd,
                   "a pass from the last candidate must fit the room after the rows and energies");

    // Where term j of candidate 0 lies in the rows; candidate k's is k further.
    static void termOffsets (int rowStride, bool reverse, int* offsets)
    {
        for (int j = 0; j < 64; ++j)
        {
            const int s = reverse ? 63 - j : j;
            offsets[j] = (s & 3) * rowStride + (s >> 2);
        }
    }

    void FormMeans (const float* const* channels, int numChannels, int ringLength, int firstIndex,
                    int firstMean, int count, float* rows, int rowStride)
    {
        const hn::ScalableTag<float> d;
        const int lanes = (int) hn::Lanes (d);
        const auto divisor = hn::Set (d, (float) numChannels);

        int index = (firstIndex + firstMean) % ringLength;
        index += index < 0 ? ringLength : 0;

        for (int n = firstMean, end = firstMean + count; n < end;)
        {
            // 4 x lanes means at once, taken apart into the four rows as they
            // are loaded; single means where a row is not at a whole column or
            // the run reaches the end of the ring.
            if ((n & 3) == 0 && n + 4 * lanes <= end && index + 4 * lanes <= ringLength)
            {
                auto sum0 = hn::Zero (d), sum1 = hn::Zero (d), sum2 = hn::Zero (d), sum3 = hn::Zero (d);

                for (int c = 0; c < numChannels; ++c)
                {
                    hn::Vec<decltype (d)> x0, x1, x2, x3;
                    hn::LoadInterleaved4 (d, channels[c] + index, x0, x1, x2, x3);
                    sum0 = hn::Add (sum0, x0);
                    sum1 = hn::Add (sum1, x1);
                    sum2 = hn::Add (sum2, x2);
                    sum3 = hn::Add (sum3, x3);
                }

                const int column = n >> 2;
                hn::StoreU (hn::Div (sum0, divisor), d, rows + column);
                hn::StoreU (hn::Div (sum1, divisor), d, rows + rowStride + column);
                hn::StoreU (hn::Div (sum2, divisor), d, rows + 2 * rowStride + column);
                hn::StoreU (hn::Div (sum3, divisor), d, rows + 3 * rowStride + column);

                n += 4 * lanes;
                index += 4 * lanes;
            }
            else
            {
                float sum = 0.0f;

                for (int c = 0; c < numChannels; ++c)
                    sum += channels[c][index];

                rows[(n & 3) * rowStride + (n >> 2)] = sum / (float) numChannels;
                ++n;
                ++index;
            }

            if (index == ringLength)
                index = 0;
        }
    }

    // vectorsPerPass (eight) vectors of neighbouring candidates go through
    // their 64 terms together: enough independent sums to keep the adder
    // busy, few enough to stay in registers.
    void FormEnergies (const float* rows, int rowStride, bool reverse, int firstCandidate, int count,
                       float* energies)
    {
        const hn::ScalableTag<float> d;
        const int lanes = (int) hn::Lanes (d);

        int offsets[64];
        termOffsets (rowStride, reverse, offsets);

        for (int k = firstCandidate; k < firstCandidate + count; k += vectorsPerPass * lanes)
        {
            auto e0 = hn::Zero (d), e1 = hn::Zero (d), e2 = hn::Zero (d), e3 = hn::Zero (d);
            auto e4 = hn::Zero (d), e5 = hn::Zero (d), e6 = hn::Zero (d), e7 = hn::Zero (d);

            for (int j = 0; j < 64; ++j)
            {
                const float* y = rows + offsets[j] + k;
                const auto y0 = hn::LoadU (d, y);
                const auto y1 = hn::LoadU (d, y + lanes);
                const auto y2 = hn::LoadU (d, y + 2 * lanes);
                const auto y3 = hn::LoadU (d, y + 3 * lanes);
                const auto y4 = hn::LoadU (d, y + 4 * lanes);
                const auto y5 = hn::LoadU (d, y + 5 * lanes);
                const auto y6 = hn::LoadU (d, y + 6 * lanes);
                const auto y7 = hn::LoadU (d, y + 7 * lanes);
                e0 = hn::Add (e0, hn::Mul (y0, y0));
                e1 = hn::Add (e1, hn::Mul (y1, y1));
                e2 = hn::Add (e2, hn::Mul (y2, y2));
                e3 = hn::Add (e3, hn::Mul (y3, y3));
                e4 = hn::Add (e4, hn::Mul (y4, y4));
                e5 = hn::Add (e5, hn::Mul (y5, y5));
                e6 = hn::Add (e6, hn::Mul (y6, y6));
                e7 = hn::Add (e7, hn::Mul (y7, y7));
            }

            float* e = energies + k;
            hn::StoreU (e0, d, e);
            hn::StoreU (e1, d, e + lanes);
            hn::StoreU (e2, d, e + 2 * lanes);
            hn::StoreU (e3, d, e + 3 * lanes);
            hn::StoreU (e4, d, e + 4 * lanes);
            hn::StoreU (e5, d, e + 5 * lanes);
            hn::StoreU (e6, d, e + 6 * lanes);
            hn::StoreU (e7, d, e + 7 * lanes);
        }
    }

    // One vector of candidates, first..first + lanes - 1, with its template
    // products: their correlations, and for each lane the earliest of its
    // candidates so far with the highest correlation above -1. A lane sees
    // its candidates in order and only a strictly higher one replaces its
    // best, so equal correlations keep the earlier; a NaN compares false.
    template <class D, class DI>
    static HWY_INLINE void keepBest (D d, DI di, hn::Vec<D> dots, const float* energies, int first,
                                     hn::Vec<D> templateEnergy, hn::Vec<DI> numCandidates,
                                     hn::Vec<D>& best, hn::Vec<DI>& bestIndex)
    {
        const auto norm = hn::Sqrt (hn::Mul (hn::LoadU (d, energies + first), templateEnergy));
        const auto correlation = hn::IfThenElseZero (hn::Gt (norm, hn::Set (d, 1.0e-6f)), hn::Div (dots, norm));
        const auto index = hn::Add (hn::Iota (di, 0), hn::Set (di, first));
        const auto better = hn::And (hn::Gt (correlation, best), hn::RebindMask (d, hn::Lt (index, numCandidates)));
        best = hn::IfThenElse (better, correlation, best);
        bestIndex = hn::IfThenElse (hn::RebindMask (di, better), index, bestIndex);
    }

    int FindBestCandidate (const float* rows, int rowStride, const float* energies, const float* spliceTemplate,
                           float templateEnergy, bool reverse, int firstCandidate, int count, float* bestCorrelation)
    {
        const hn::ScalableTag<float> d;
        const hn::RebindToSigned<decltype (d)> di;
        const int lanes = (int) hn::Lanes (d);

        int offsets[64];
        termOffsets (rowStride, reverse, offsets);

        const auto energyOfTemplate = hn::Set (d, templateEnergy);
        const auto candidates = hn::Set (di, firstCandidate + count);
        auto best = hn::Set (d, -1.0f);
        auto bestIndex = hn::Set (di, -1);

        for (int k = firstCandidate; k < firstCandidate + count; k += vectorsPerPass * lanes)
        {
            auto d0 = hn::Zero (d), d1 = hn::Zero (d), d2 = hn::Zero (d), d3 = hn::Zero (d);
            auto d4 = hn::Zero (d), d5 = hn::Zero (d), d6 = hn::Zero (d), d7 = hn::Zero (d);

            for (int j = 0; j < 64; ++j)
            {
                const float* y = rows + offsets[j] + k;
                const auto t = hn::Set (d, spliceTemplate[j]);
                d0 = hn::Add (d0, hn::Mul (hn::LoadU (d, y), t));
                d1 = hn::Add (d1, hn::Mul (hn::LoadU (d, y + lanes), t));
                d2 = hn::Add (d2, hn::Mul (hn::LoadU (d, y + 2 * lanes), t));
                d3 = hn::Add (d3, hn::Mul (hn::LoadU (d, y + 3 * lanes), t));
                d4 = hn::Add (d4, hn::Mul (hn::LoadU (d, y + 4 * lanes), t));
                d5 = hn::Add (d5, hn::Mul (hn::LoadU (d, y + 5 * lanes), t));
                d6 = hn::Add (d6, hn::Mul (hn::LoadU (d, y + 6 * lanes), t));
                d7 = hn::Add (d7, hn::Mul (hn::LoadU (d, y + 7 * lanes), t));
            }

            keepBest (d, di, d0, energies, k, energyOfTemplate, candidates, best, bestIndex);
            keepBest (d, di, d1, energies, k + lanes, energyOfTemplate, candidates, best, bestIndex);
            keepBest (d, di, d2, energies, k + 2 * lanes, energyOfTemplate, candidates, best, bestIndex);
            keepBest (d, di, d3, energies, k + 3 * lanes, energyOfTemplate, candidates, best, bestIndex);
            keepBest (d, di, d4, energies, k + 4 * lanes, energyOfTemplate, candidates, best, bestIndex);
            keepBest (d, di, d5, energies, k + 5 * lanes, energyOfTemplate, candidates, best, bestIndex);
            keepBest (d, di, d6, energies, k + 6 * lanes, energyOfTemplate, candidates, best, bestIndex);
            keepBest (d, di, d7, energies, k + 7 * lanes, energyOfTemplate, candidates, best, bestIndex);
        }

        // Of the lanes' bests, the highest; of equal ones, the earliest candidate.
        HWY_ALIGN float bestOfLane[hn::MaxLanes (d)];
        HWY_ALIGN int32_t indexOfLane[hn::MaxLanes (di)];
        hn::Store (best, d, bestOfLane);
        hn::Store (bestIndex, di, indexOfLane);

        float highest = -1.0f;
        int winner = -1;

        for (int lane = 0; lane < lanes; ++lane)
        {
            if (indexOfLane[lane] < 0)
                continue;

            if (bestOfLane[lane] > highest || (! (bestOfLane[lane] < highest) && indexOfLane[lane] < winner))
            {
                highest = bestOfLane[lane];
                winner = indexOfLane[lane];
            }
        }

        *bestCorrelation = highest;
        return winner;
    }

    int64_t DispatchedTarget()
    {
        return HWY_TARGET;
    }
}
}

HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace SpliceKernels
{
    HWY_EXPORT (FormMeans);
    HWY_EXPORT (FormEnergies);
    HWY_EXPORT (FindBestCandidate);
    HWY_EXPORT (DispatchedTarget);

    void formMeans (const float* const* channels, int numChannels, int ringLength, int firstIndex,
                    int firstMean, int count, float* rows, int rowStride)
    {
        HWY_DYNAMIC_DISPATCH (FormMeans) (channels, numChannels, ringLength, firstIndex, firstMean, count,
                                          rows, rowStride);
    }

    void formEnergies (const float* rows, int rowStride, bool reverse, int firstCandidate, int count,
                       float* energies)
    {
        HWY_DYNAMIC_DISPATCH (FormEnergies) (rows, rowStride, reverse, firstCandidate, count, energies);
    }

    int findBestCandidate (const float* rows, int rowStride, const float* energies, const float* spliceTemplate,
                           float templateEnergy, bool reverse, int firstCandidate, int count, float* bestCorrelation)
    {
        return HWY_DYNAMIC_DISPATCH (FindBestCandidate) (rows, rowStride, energies, spliceTemplate, templateEnergy,
                                                         reverse, firstCandidate, count, bestCorrelation);
    }

    std::int64_t dispatchedTarget()
    {
        return HWY_DYNAMIC_DISPATCH (DispatchedTarget)();
    }
}
#endif
