// A freeze engaging and releasing in the real Kryofal.vst3, rendered offline by
// kryofal-host: a tone that stops half a second after the freeze goes on is
// held by the grains until the freeze goes off, then fades out over one grain
// length plus 50 ms, after which the output is the input again.

#include "HostTestSupport.h"

#include <gtest/gtest.h>

namespace
{
    constexpr int sampleRate = 48000;

    // A tone for 1.5 s, then silence; 4 s in all.
    juce::AudioBuffer<float> toneThenSilence()
    {
        juce::AudioBuffer<float> input (2, 4 * sampleRate);
        input.clear();

        for (int i = 0; i < 3 * sampleRate / 2; ++i)
        {
            const double t = (double) i / sampleRate;
            input.setSample (0, i, (float) (0.5 * std::sin (juce::MathConstants<double>::twoPi * 437.3 * t)));
            input.setSample (1, i, (float) (0.4 * std::sin (juce::MathConstants<double>::twoPi * 656.1 * t)));
        }

        return input;
    }

    float rms (const juce::AudioBuffer<float>& buffer, int start, int end)
    {
        double sum = 0.0;

        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = start; i < end; ++i)
                sum += (double) buffer.getSample (c, i) * buffer.getSample (c, i);

        return (float) std::sqrt (sum / (buffer.getNumChannels() * (end - start)));
    }

    int firstDifferingFrame (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int start, int end)
    {
        for (int i = start; i < end; ++i)
            for (int c = 0; c < 2; ++c)
                if (! juce::exactlyEqual (a.getSample (c, i), b.getSample (c, i)))
                    return i;

        return -1;
    }
}

TEST (FreezeRender, EngagesAndReleasesThroughTheRealBundle)
{
    ScratchFolder scratch;
    const auto input = toneThenSilence();
    writeWavFile (scratch.getFile ("in.wav"), input, sampleRate);

    const auto run = runHost ({ "render", "--plugin", getBuiltPluginPath(),
                                "--input", scratch.getFile ("in.wav").getFullPathName(),
                                "--output", scratch.getFile ("out.wav").getFullPathName(),
                                "--block-size", "512",
                                "--at", "1:FREEZE=On", "--at", "3:FREEZE=Off" });
    ASSERT_TRUE (run.succeeded()) << run.describe();

    const auto output = readWavFile (scratch.getFile ("out.wav")).samples;
    ASSERT_EQ (output.getNumSamples(), input.getNumSamples());

    const int engage = 1 * sampleRate;
    const int release = 3 * sampleRate;
    const int fadeOut = 400 * sampleRate / 1000 + 50 * sampleRate / 1000;

    // Live: the input as it is, up to the frame the freeze engages on.
    EXPECT_EQ (firstDifferingFrame (output, input, 0, engage + 1), engage);

    // Frozen: the tone goes on although the input has fallen silent. (The
    // plug-in seeds its grains anew in every instance, so levels are only
    // bounded here.)
    EXPECT_EQ (rms (input, 2 * sampleRate, release), 0.0f);
    EXPECT_GT (rms (output, 2 * sampleRate, release), 0.02f);

    // Releasing: the held tone fades out over one grain length plus 50 ms (the
    // grains themselves all end within the first 400 ms of it).
    const float early = rms (output, release, release + fadeOut / 4);
    const float late = rms (output, release + 9 * fadeOut / 10, release + fadeOut);
    EXPECT_GT (early, 0.02f);
    EXPECT_LT (late, early / 3.0f);

    // After it, the input again: silence.
    EXPECT_EQ (firstDifferingFrame (output, input, release + fadeOut + sampleRate / 100, input.getNumSamples()), -1);
}
