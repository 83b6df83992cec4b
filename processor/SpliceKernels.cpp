#include "SpliceKernels.h"

#include <cmath>

// Plain loops: every candidate's sums formed term by term in term order, in
// single precision.
namespace SpliceKernels
{
    void formMeans (const float* const* channels, int numChannels, int ringLength, int firstIndex,
                    int firstMean, int count, float* rows, int rowStride)
    {
        int index = (firstIndex + firstMean) % ringLength;
        index += index < 0 ? ringLength : 0;

        for (int n = firstMean; n < firstMean + count; ++n)
        {
            float sum = 0.0f;

            for (int c = 0; c < numChannels; ++c)
                sum += channels[c][index];

            rows[(n & 3) * rowStride + (n >> 2)] = sum / (float) numChannels;

            if (++index == ringLength)
                index = 0;
        }
    }

    static const float* term (const float* rows, int rowStride, bool reverse, int candidate, int j)
    {
        const int s = reverse ? 63 - j : j;
        return rows + (s & 3) * rowStride + candidate + (s >> 2);
    }

    void formEnergies (const float* rows, int rowStride, bool reverse, int firstCandidate, int count,
                       float* energies)
    {
        for (int k = firstCandidate; k < firstCandidate + count; ++k)
        {
            float energy = 0.0f;

            for (int j = 0; j < 64; ++j)
            {
                const float y = *term (rows, rowStride, reverse, k, j);
                energy += y * y;
            }

            energies[k] = energy;
        }
    }

    int findBestCandidate (const float* rows, int rowStride, const float* energies, const float* spliceTemplate,
                           float templateEnergy, bool reverse, int numCandidates)
    {
        float best = -1.0f;
        int bestCandidate = -1;

        for (int k = 0; k < numCandidates; ++k)
        {
            float dot = 0.0f;

            for (int j = 0; j < 64; ++j)
                dot += *term (rows, rowStride, reverse, k, j) * spliceTemplate[j];

            const float norm = std::sqrt (energies[k] * templateEnergy);
            const float correlation = norm > 1.0e-6f ? dot / norm : 0.0f;

            if (correlation > best)
            {
                best = correlation;
                bestCandidate = k;
            }
        }

        return bestCandidate;
    }
}
