#pragma once

// The grain engine's inner loops, over plain arrays, so that several samples
// go through the processor side by side. Each element
// is still computed exactly as the engine defines it: the same operations in
// the same order, in single precision, with no reassociation and no fused
// multiply-add (the plug-in is built with -ffp-contract=off, and none of the
// instruction sets used here has a fused multiply-add). Whichever version runs,
// the output is the same to the last bit.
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

// The fused AVX-512 grain loop, chosen at run time where the processor has it.
#if defined (__GNUC__) && defined (__x86_64__)
 #define KRYOFAL_AVX512_GRAIN_KERNEL 1
#else
 #define KRYOFAL_AVX512_GRAIN_KERNEL 0
#endif

namespace GrainKernels
{
    // A non-negative remainder. Indices are rarely more than one ring length
    // away, so the division is kept for the rare case.
    static inline int wrapIndex (int index, int ringLength)
    {
        if (index >= ringLength)
        {
            index -= ringLength;
            return index < ringLength ? index : index % ringLength;
        }

        if (index < 0)
        {
            index += ringLength;

            if (index < 0)
            {
                index %= ringLength;
                index = index < 0 ? index + ringLength : index;
            }
        }

        return index;
    }

    //==============================================================================
    // Ring indices of one grain over a run of samples, its window gains and
    // interpolation fractions, and the running sum of window gains. The two
    // corrections wrap any index in -ringLength .. 2 * ringLength - 1, which
    // the caller checks for the whole run beforehand.
    KRYOFAL_WIDEST_VECTORS
    static void readGrainRun (const float* __restrict phases, const float* __restrict window, const int* __restrict shifts,
                              int base, bool reverse, int ringLength, int length,
                              int* __restrict indexA, int* __restrict indexB, float* __restrict fractions,
                              float* __restrict gains, float* __restrict gainSums)
    {
        const int step = reverse ? -1 : 1;

        for (int s = 0; s < length; ++s)
        {
            const int i = (int) phases[s];
            fractions[s] = phases[s] - (float) i;
            gains[s] = window[s];
            gainSums[s] += window[s];

            int a = base + step * i + shifts[s];
            a -= a >= ringLength ? ringLength : 0;
            a += a < 0 ? ringLength : 0;

            int b = a + step;
            b -= b >= ringLength ? ringLength : 0;
            b += b < 0 ? ringLength : 0;

            indexA[s] = a;
            indexB[s] = b;
        }
    }

    // Adds one grain's window-weighted, interpolated samples of one channel.
    KRYOFAL_WIDEST_VECTORS
    static void addGrainRun (const float* __restrict ring, const int* __restrict indexA, const int* __restrict indexB,
                             const float* __restrict fractions, const float* __restrict gains,
                             float* __restrict sums, int length)
    {
        for (int s = 0; s < length; ++s)
        {
            const float a = ring[indexA[s]];
            const float b = ring[indexB[s]];
            const float value = a + (b - a) * fractions[s];
            sums[s] += value * gains[s];
        }
    }

   #if KRYOFAL_AVX512_GRAIN_KERNEL
    //==============================================================================
    // A whole frozen run in AVX-512, 16 samples at a time.
    //
    // Each grain's phase grows by its rate once per sample: a chain that has to
    // run in sample order. The chains of all grains run side by side instead,
    // one sample per step, and a transposition then gives each grain its 16
    // phases. The grains are then added in slot order, so every sample's sums
    // are formed in the same order as one grain after the other within that
    // sample, and they stay in registers from the first grain to the last.
    //
    // A grain reads the ring nearly in order, so its 16 read positions usually
    // fall within 32 neighbouring ring samples: two plain loads and a
    // permutation replace 32 scattered loads. Where they do not (the ring's
    // end, a fast-moving scan offset) each read is wrapped on its own and
    // gathered, with the same arithmetic.
    struct RunGrain
    {
        const float* window;    // the window table from the grain's present age
        int readBase;           // startPosition + jitter, wrapped into the ring
        float phase;            // the phase at the run's first sample; on return, after its last
        float rate;
    };

    __attribute__ ((target ("avx512f")))
    static inline void transpose16 (__m512* rows)
    {
        __m512 t[16];

        for (int i = 0; i < 8; ++i)
        {
            t[2 * i]     = _mm512_unpacklo_ps (rows[2 * i], rows[2 * i + 1]);
            t[2 * i + 1] = _mm512_unpackhi_ps (rows[2 * i], rows[2 * i + 1]);
        }

        __m512 u[16];

        for (int i = 0; i < 4; ++i)
        {
            u[4 * i]     = _mm512_shuffle_ps (t[4 * i],     t[4 * i + 2], 0x44);
            u[4 * i + 1] = _mm512_shuffle_ps (t[4 * i],     t[4 * i + 2], 0xee);
            u[4 * i + 2] = _mm512_shuffle_ps (t[4 * i + 1], t[4 * i + 3], 0x44);
            u[4 * i + 3] = _mm512_shuffle_ps (t[4 * i + 1], t[4 * i + 3], 0xee);
        }

        for (int k = 0; k < 4; ++k)
        {
            const auto lowAB  = _mm512_shuffle_f32x4 (u[k],     u[4 + k],  0x44);
            const auto highAB = _mm512_shuffle_f32x4 (u[k],     u[4 + k],  0xee);
            const auto lowCD  = _mm512_shuffle_f32x4 (u[8 + k], u[12 + k], 0x44);
            const auto highCD = _mm512_shuffle_f32x4 (u[8 + k], u[12 + k], 0xee);

            rows[k]      = _mm512_shuffle_f32x4 (lowAB,  lowCD,  0x88);
            rows[4 + k]  = _mm512_shuffle_f32x4 (lowAB,  lowCD,  0xdd);
            rows[8 + k]  = _mm512_shuffle_f32x4 (highAB, highCD, 0x88);
            rows[12 + k] = _mm512_shuffle_f32x4 (highAB, highCD, 0xdd);
        }
    }

    template <size_t numChannels>
    __attribute__ ((target ("avx512f")))
    static void renderRunWide (RunGrain* grains, int numGrains, const int* shifts, const float* fades, int length,
                               bool reverse, int ringLength, const float* const* ring, float* const* outputs,
                               float* phaseRows)
    {
        // The phase chains, 32 grains side by side: row s holds every grain's
        // phase at sample s.
        {
            alignas (64) float phase[32] {}, rate[32] {};

            for (int g = 0; g < numGrains; ++g)
            {
                phase[g] = grains[g].phase;
                rate[g] = grains[g].rate;
            }

            auto phaseLow = _mm512_load_ps (phase), phaseHigh = _mm512_load_ps (phase + 16);
            const auto rateLow = _mm512_load_ps (rate), rateHigh = _mm512_load_ps (rate + 16);

            for (int s = 0; s < length; ++s)
            {
                _mm512_storeu_ps (phaseRows + 32 * s, phaseLow);
                _mm512_storeu_ps (phaseRows + 32 * s + 16, phaseHigh);
                phaseLow = _mm512_add_ps (phaseLow, rateLow);
                phaseHigh = _mm512_add_ps (phaseHigh, rateHigh);
            }

            _mm512_store_ps (phase, phaseLow);
            _mm512_store_ps (phase + 16, phaseHigh);

            for (int g = 0; g < numGrains; ++g)
                grains[g].phase = phase[g];
        }

        const int step = reverse ? -1 : 1;
        const auto one = _mm512_set1_epi32 (1);
        const auto lastOffset = _mm512_set1_epi32 (30);

        for (int s = 0; s < length; s += 16)
        {
            const int lanes = juce::jmin (16, length - s);
            const auto active = (__mmask16) ((1u << lanes) - 1u);
            const auto lastActive = _mm512_set1_epi32 (lanes - 1);
            const auto shift = _mm512_maskz_loadu_epi32 (active, shifts + s);

            __m512 sums[numChannels];

            for (size_t c = 0; c < numChannels; ++c)
                sums[c] = _mm512_setzero_ps();

            auto gainSum = _mm512_setzero_ps();

            for (int firstGrain = 0; firstGrain < numGrains; firstGrain += 16)
            {
                __m512 phases[16];

                for (int r = 0; r < 16; ++r)
                    phases[r] = _mm512_loadu_ps (phaseRows + 32 * (s + r) + firstGrain);

                transpose16 (phases);

                for (int g = 0; g < juce::jmin (16, numGrains - firstGrain); ++g)
                {
                    const auto& grain = grains[firstGrain + g];

                    const auto i = _mm512_cvttps_epi32 (phases[g]);
                    const auto fraction = _mm512_sub_ps (phases[g], _mm512_cvtepi32_ps (i));
                    const auto gain = _mm512_maskz_loadu_ps (active, grain.window + s);
                    gainSum = _mm512_add_ps (gainSum, gain);

                    const auto base = _mm512_set1_epi32 (grain.readBase);
                    const auto readA = reverse ? _mm512_add_epi32 (_mm512_sub_epi32 (base, i), shift)
                                               : _mm512_add_epi32 (_mm512_add_epi32 (base, i), shift);

                    // The 32 neighbours start at the lower of the first and
                    // the last read (one before it, reversed, where b lies
                    // below a), which covers 16 reads spanning up to 30
                    // samples either way: the fastest a grain moves is
                    // about 1.04 plus the scan offset's sweep per sample.
                    // Reads that stray from there take the slow way.
                    const int firstRead = _mm512_cvtsi512_si32 (readA);
                    const int lastRead = _mm512_cvtsi512_si32 (_mm512_permutexvar_epi32 (lastActive, readA));
                    const int lowest = juce::jmin (firstRead, lastRead);
                    const auto offset = _mm512_sub_epi32 (readA, _mm512_set1_epi32 (lowest));
                    const auto inside = _mm512_mask_cmple_epu32_mask (active, offset, lastOffset);
                    const auto laneA = reverse ? _mm512_add_epi32 (offset, one) : offset;
                    const auto laneB = reverse ? offset : _mm512_add_epi32 (offset, one);

                    int start = reverse ? lowest - 1 : lowest;
                    start -= start >= ringLength ? ringLength : 0;
                    start += start < 0 ? ringLength : 0;

                    __m512 a[numChannels], b[numChannels];

                    if (inside == active && (unsigned) start <= (unsigned) (ringLength - 32))
                    {
                        for (size_t c = 0; c < numChannels; ++c)
                        {
                            const auto low = _mm512_loadu_ps (ring[c] + start);
                            const auto high = _mm512_loadu_ps (ring[c] + start + 16);
                            a[c] = _mm512_permutex2var_ps (low, laneA, high);
                            b[c] = _mm512_permutex2var_ps (low, laneB, high);
                        }
                    }
                    else
                    {
                        alignas (64) int readsA[16] {}, readsB[16] {};
                        _mm512_store_si512 (readsA, readA);

                        for (int lane = 0; lane < lanes; ++lane)
                        {
                            readsA[lane] = wrapIndex (readsA[lane], ringLength);
                            readsB[lane] = wrapIndex (readsA[lane] + step, ringLength);
                        }

                        const auto indexA = _mm512_load_si512 (readsA);
                        const auto indexB = _mm512_load_si512 (readsB);

                        for (size_t c = 0; c < numChannels; ++c)
                        {
                            a[c] = _mm512_mask_i32gather_ps (_mm512_setzero_ps(), active, indexA, ring[c], 4);
                            b[c] = _mm512_mask_i32gather_ps (_mm512_setzero_ps(), active, indexB, ring[c], 4);
                        }
                    }

                    for (size_t c = 0; c < numChannels; ++c)
                    {
                        const auto value = _mm512_add_ps (a[c], _mm512_mul_ps (_mm512_sub_ps (b[c], a[c]), fraction));
                        sums[c] = _mm512_add_ps (sums[c], _mm512_mul_ps (value, gain));
                    }
                }
            }

            // The grain texture (the window-weighted average) crossfaded with the input.
            const auto fade = _mm512_maskz_loadu_ps (active, fades + s);
            const auto keep = _mm512_sub_ps (_mm512_set1_ps (1.0f), fade);
            const auto audible = _mm512_cmp_ps_mask (gainSum, _mm512_set1_ps (1.0e-6f), _CMP_GT_OQ);

            for (size_t c = 0; c < numChannels; ++c)
            {
                const auto grain = _mm512_maskz_div_ps (audible, sums[c], gainSum);
                const auto input = _mm512_maskz_loadu_ps (active, outputs[c] + s);
                _mm512_mask_storeu_ps (outputs[c] + s, active,
                                       _mm512_add_ps (_mm512_mul_ps (keep, input), _mm512_mul_ps (fade, grain)));
            }
        }
    }
   #endif

    // The grain texture (the window-weighted average) crossfaded with the input.
    KRYOFAL_WIDEST_VECTORS
    static void crossfadeRun (float* __restrict samples, const float* __restrict sums, const float* __restrict gainSums,
                              const float* __restrict fades, int length)
    {
        for (int s = 0; s < length; ++s)
        {
            const float grain = gainSums[s] > 1.0e-6f ? sums[s] / gainSums[s] : 0.0f;
            samples[s] = (1.0f - fades[s]) * samples[s] + fades[s] * grain;
        }
    }
}
