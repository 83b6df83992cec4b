#pragma once

// The splice search's inner loops, over plain arrays, so that several splice
// candidates go through the processor side by side. Each element is still
// computed exactly as the engine defines it: the same operations in the same
// order, in single precision, with no reassociation and no fused multiply-add
// (the plug-in is built with -ffp-contract=off). Whichever version runs, the
// result is the same to the last bit.
//
// Included by GrainEngine.cpp only.

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

#if JUCE_USE_SSE_INTRINSICS || defined (__SSE2__)
 #include <immintrin.h>
 #define KRYOFAL_SSE_KERNELS 1
#else
 #define KRYOFAL_SSE_KERNELS 0
#endif

// On x86-64 Linux the loops are compiled for AVX-512, AVX2 and the baseline,
// and the loader picks the widest the processor has.
#if defined (__GNUC__) && defined (__x86_64__) && defined (__linux__)
 #define KRYOFAL_WIDEST_VECTORS __attribute__ ((target_clones ("avx512f", "avx2", "default")))
#else
 #define KRYOFAL_WIDEST_VECTORS
#endif

namespace GrainKernels
{
    // Channel means: each channel added in turn to what `means` holds (zeroed
    // by the caller), then divided by the channel count.
    KRYOFAL_WIDEST_VECTORS
    static void addChannel (const float* __restrict channel, float* __restrict means, int count)
    {
        for (int n = 0; n < count; ++n)
            means[n] += channel[n];
    }

    KRYOFAL_WIDEST_VECTORS
    static void divideMeans (float* __restrict means, float divisor, int count)
    {
        for (int n = 0; n < count; ++n)
            means[n] /= divisor;
    }

    // Energies and template products of a group of neighbouring splice
    // candidates: candidate k reads term j from row (s (j) & 3) at column
    // k + s (j) / 4, with s (j) = j forward and 63 - j reversed. Every lane
    // forms its sums term by term in index order.
   #if defined (__GNUC__)
    constexpr int correlationGroupSize = 64;
    typedef float Lanes __attribute__ ((vector_size (64)));

    KRYOFAL_WIDEST_VECTORS
    static void correlateGroup (const float* __restrict rows, int stride, const float* __restrict spliceTemplate,
                                bool reverse, float* __restrict energies, float* __restrict dots)
    {
        Lanes e0 {}, e1 {}, e2 {}, e3 {}, d0 {}, d1 {}, d2 {}, d3 {};

        for (int j = 0; j < 64; ++j)
        {
            const int s = reverse ? 63 - j : j;
            const float* y = rows + (s & 3) * stride + (s >> 2);
            const float t = spliceTemplate[j];

            Lanes y0, y1, y2, y3;
            __builtin_memcpy (&y0, y, sizeof (Lanes));
            __builtin_memcpy (&y1, y + 16, sizeof (Lanes));
            __builtin_memcpy (&y2, y + 32, sizeof (Lanes));
            __builtin_memcpy (&y3, y + 48, sizeof (Lanes));

            e0 += y0 * y0;  e1 += y1 * y1;  e2 += y2 * y2;  e3 += y3 * y3;
            d0 += y0 * t;   d1 += y1 * t;   d2 += y2 * t;   d3 += y3 * t;
        }

        __builtin_memcpy (energies, &e0, sizeof (Lanes));
        __builtin_memcpy (energies + 16, &e1, sizeof (Lanes));
        __builtin_memcpy (energies + 32, &e2, sizeof (Lanes));
        __builtin_memcpy (energies + 48, &e3, sizeof (Lanes));
        __builtin_memcpy (dots, &d0, sizeof (Lanes));
        __builtin_memcpy (dots + 16, &d1, sizeof (Lanes));
        __builtin_memcpy (dots + 32, &d2, sizeof (Lanes));
        __builtin_memcpy (dots + 48, &d3, sizeof (Lanes));
    }
   #else
    constexpr int correlationGroupSize = 16;

    static void correlateGroup (const float* rows, int stride, const float* spliceTemplate,
                                bool reverse, float* energies, float* dots)
    {
        float energy[correlationGroupSize] = {};
        float dot[correlationGroupSize] = {};

        for (int j = 0; j < 64; ++j)
        {
            const int s = reverse ? 63 - j : j;
            const float* y = rows + (s & 3) * stride + (s >> 2);
            const float t = spliceTemplate[j];

            for (int lane = 0; lane < correlationGroupSize; ++lane)
            {
                energy[lane] += y[lane] * y[lane];
                dot[lane] += y[lane] * t;
            }
        }

        std::copy (energy, energy + correlationGroupSize, energies);
        std::copy (dot, dot + correlationGroupSize, dots);
    }
   #endif

    // corr = D / sqrt (E * T) where that root exceeds 1e-6, else 0.
    static void correlations (const float* energies, const float* dots, float templateEnergy, float* result, int count)
    {
        int n = 0;

       #if KRYOFAL_SSE_KERNELS
        const auto t = _mm_set1_ps (templateEnergy);
        const auto limit = _mm_set1_ps (1.0e-6f);

        for (; n + 4 <= count; n += 4)
        {
            const auto norm = _mm_sqrt_ps (_mm_mul_ps (_mm_loadu_ps (energies + n), t));
            const auto quotient = _mm_div_ps (_mm_loadu_ps (dots + n), norm);
            _mm_storeu_ps (result + n, _mm_and_ps (_mm_cmpgt_ps (norm, limit), quotient));
        }
       #endif

        for (; n < count; ++n)
        {
            const float norm = std::sqrt (energies[n] * templateEnergy);
            result[n] = norm > 1.0e-6f ? dots[n] / norm : 0.0f;
        }
    }
}
