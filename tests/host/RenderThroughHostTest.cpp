// Rendering through the real bundle with `kryofal-host render`: the written
// file has the asked-for format and length, the audio passes through as the
// effect passes it, and values set before the start and at given times reach
// the plug-in at exactly the frame they are due.

#include "HostTestSupport.h"

#include <gtest/gtest.h>

namespace
{
    // The dry/wet mixer moves to a new MIX over 50 ms.
    int mixRampFrames (double sampleRate)     { return (int) std::ceil (0.05 * sampleRate); }

    /** The first frame at which any channel of the two buffers differs, or -1. */
    int firstDifferingFrame (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int startFrame = 0)
    {
        for (int i = startFrame; i < juce::jmin (a.getNumSamples(), b.getNumSamples()); ++i)
            for (int channel = 0; channel < juce::jmin (a.getNumChannels(), b.getNumChannels()); ++channel)
                if (! juce::exactlyEqual (a.getSample (channel, i), b.getSample (channel, i)))
                    return i;

        return -1;
    }

    HostRun render (const juce::StringArray& options, const juce::File& output)
    {
        juce::StringArray arguments { "render", "--plugin", getBuiltPluginPath(), "--output", output.getFullPathName() };
        arguments.addArray (options);
        return runHost (arguments);
    }
}

//==============================================================================
struct RenderFormat
{
    const char* signal;
    const char* seconds;
    int sampleRate;
    int blockSize;
    int bitDepth;
    int expectedFrames;
};

class RenderFormatTest  : public ::testing::TestWithParam<RenderFormat> {};

TEST_P (RenderFormatTest, OutputIsStereoWavOfTheSignalsLengthAtItsRate)
{
    const auto format = GetParam();
    ScratchFolder scratch;
    const auto output = scratch.getFile ("out.wav");

    const auto run = render ({ "--generate", format.signal, "--seconds", format.seconds,
                               "--sample-rate", juce::String (format.sampleRate),
                               "--block-size", juce::String (format.blockSize),
                               "--bit-depth", juce::String (format.bitDepth) },
                             output);
    ASSERT_TRUE (run.succeeded()) << run.describe();
    EXPECT_EQ (juce::String (run.standardOutput).trim(), "wrote " + output.getFullPathName());

    const auto written = readWavFile (output);
    EXPECT_EQ (written.numChannels, 2);
    EXPECT_EQ (written.sampleRate, (double) format.sampleRate);
    EXPECT_EQ (written.bitsPerSample, format.bitDepth);
    EXPECT_EQ (written.usesFloatingPointData, format.bitDepth == 32);
    EXPECT_EQ (written.samples.getNumSamples(), format.expectedFrames);
}

INSTANTIATE_TEST_SUITE_P (Formats, RenderFormatTest,
                          ::testing::Values (RenderFormat { "tone", "1", 48000, 512, 32, 48000 },
                                             RenderFormat { "noise", "0.5", 44100, 441, 24, 22050 },
                                             RenderFormat { "chord", "0.25", 96000, 1000, 32, 24000 },
                                             // A length that is no whole number of blocks, and single-sample blocks.
                                             RenderFormat { "silence", "0.1", 22050, 1, 32, 2205 },
                                             RenderFormat { "tone", "0.3333", 48000, 4096, 24, 15998 }),
                          [] (const auto& testCase)
                          {
                              const auto& f = testCase.param;
                              return (juce::String (f.signal) + juce::String (f.sampleRate) + "HzBlock" + juce::String (f.blockSize)
                                      + "Bits" + juce::String (f.bitDepth))
                                  .toStdString();
                          });

//==============================================================================
TEST (RenderThroughHostTest, DefaultSettingsPassTheInputThroughUnchanged)
{
    // Not frozen and fully wet, the effect plays its live input.
    ScratchFolder scratch;
    const auto input = makeNoise (2, 24000);
    writeWavFile (scratch.getFile ("in.wav"), input, 48000.0);

    const auto run = render ({ "--input", scratch.getFile ("in.wav").getFullPathName() }, scratch.getFile ("out.wav"));
    ASSERT_TRUE (run.succeeded()) << run.describe();

    const auto output = readWavFile (scratch.getFile ("out.wav"));
    ASSERT_EQ (output.samples.getNumSamples(), input.getNumSamples());
    EXPECT_EQ (firstDifferingFrame (output.samples, input), -1);
}

TEST (RenderThroughHostTest, MixZeroGivesTheDryInputOnceTheMixerHasMoved)
{
    ScratchFolder scratch;
    const auto sampleRate = 44100.0;
    const auto input = makeNoise (2, 22050);
    writeWavFile (scratch.getFile ("in.wav"), input, sampleRate);

    // Frozen as well, so that the wet signal is the grains and not the input.
    const auto run = render ({ "--input", scratch.getFile ("in.wav").getFullPathName(), "--set", "MIX=0", "--set", "FREEZE=On",
                               "--block-size", "300" },
                             scratch.getFile ("out.wav"));
    ASSERT_TRUE (run.succeeded()) << run.describe();

    const auto output = readWavFile (scratch.getFile ("out.wav"));
    EXPECT_EQ (firstDifferingFrame (output.samples, input, mixRampFrames (sampleRate)), -1);
}

TEST (RenderThroughHostTest, MonoInputIsPlayedOnBothChannels)
{
    ScratchFolder scratch;
    const auto input = makeNoise (1, 4800);
    writeWavFile (scratch.getFile ("mono.wav"), input, 48000.0);

    const auto run = render ({ "--input", scratch.getFile ("mono.wav").getFullPathName() }, scratch.getFile ("out.wav"));
    ASSERT_TRUE (run.succeeded()) << run.describe();

    const auto output = readWavFile (scratch.getFile ("out.wav"));
    ASSERT_EQ (output.numChannels, 2);

    juce::AudioBuffer<float> expected (2, input.getNumSamples());
    expected.copyFrom (0, 0, input, 0, 0, input.getNumSamples());
    expected.copyFrom (1, 0, input, 0, 0, input.getNumSamples());
    EXPECT_EQ (firstDifferingFrame (output.samples, expected), -1);
}

TEST (RenderThroughHostTest, GeneratedToneIsA440HertzSineAtHalfScale)
{
    ScratchFolder scratch;
    const auto sampleRate = 48000.0;

    // Dry only, so that what comes out is the generator's signal.
    const auto run = render ({ "--generate", "tone", "--seconds", "0.2", "--set", "MIX=0" }, scratch.getFile ("out.wav"));
    ASSERT_TRUE (run.succeeded()) << run.describe();

    const auto output = readWavFile (scratch.getFile ("out.wav"));
    ASSERT_EQ (output.samples.getNumSamples(), 9600);

    for (int i = mixRampFrames (sampleRate); i < output.samples.getNumSamples(); ++i)
    {
        const auto expected = 0.5 * std::sin (juce::MathConstants<double>::twoPi * 440.0 * i / sampleRate);
        ASSERT_NEAR (output.samples.getSample (0, i), expected, 1.0e-6) << "frame " << i;
        ASSERT_NEAR (output.samples.getSample (1, i), expected, 1.0e-6) << "frame " << i;
    }
}

//==============================================================================
/** A WAV file laid out in one of the ways the framework's reader accepts,
    whose samples all lie in the file.
*/
struct WavLayout
{
    const char* name;
    int numChannels, bitsPerSample, numDataBytes;
    std::vector<RiffChunk> chunksAfterData;
    bool asRf64;
    int expectedFrames;
};

void PrintTo (const WavLayout& layout, std::ostream* out)     { *out << layout.name; }

class WavLayoutTest  : public ::testing::TestWithParam<WavLayout> {};

TEST_P (WavLayoutTest, EveryFrameInTheFileIsRendered)
{
    // Not frozen and fully wet, the effect plays its input as the reader reads it.
    const auto& layout = GetParam();
    ScratchFolder scratch;
    const auto input = scratch.getFile ("in.wav");

    constexpr int pcm = 1;
    std::vector<RiffChunk> chunks { makeFormatChunk (pcm, layout.numChannels, layout.bitsPerSample, 48000),
                                    { "data", makeNoiseBytes ((size_t) layout.numDataBytes) } };
    chunks.insert (chunks.end(), layout.chunksAfterData.begin(), layout.chunksAfterData.end());
    writeRiffFile (input, chunks, layout.asRf64);

    const auto run = render ({ "--input", input.getFullPathName() }, scratch.getFile ("out.wav"));
    ASSERT_TRUE (run.succeeded()) << run.describe();
    EXPECT_EQ (run.getErrorLines().size(), 0) << run.standardError;

    const auto expected = readWavFile (input);
    const auto output = readWavFile (scratch.getFile ("out.wav"));
    ASSERT_EQ (expected.samples.getNumSamples(), layout.expectedFrames);
    ASSERT_EQ (output.samples.getNumSamples(), layout.expectedFrames);

    // A mono file is played on both channels.
    juce::AudioBuffer<float> stereo (2, layout.expectedFrames);
    stereo.copyFrom (0, 0, expected.samples, 0, 0, layout.expectedFrames);
    stereo.copyFrom (1, 0, expected.samples, layout.numChannels - 1, 0, layout.expectedFrames);
    EXPECT_EQ (firstDifferingFrame (output.samples, stereo), -1);
}

INSTANTIATE_TEST_SUITE_P (
    Layouts, WavLayoutTest,
    ::testing::Values (
        // An odd data chunk that ends the file without its pad byte.
        WavLayout { "OddSizedLastChunkWithoutPadByte", 1, 8, 4801, {}, false, 4801 },
        // An odd data chunk, padded, before another chunk.
        WavLayout { "DataChunkBeforeAnotherChunk", 1, 24, 4801 * 3, { { "LIST", juce::MemoryBlock ("INFOISFT\x06\0\0\0kryof\0", 18) } }, false, 4801 },
        // Two bytes after the last whole frame, which the reader leaves out.
        WavLayout { "PartFrameAtTheEnd", 2, 16, 4800 * 4 + 2, {}, false, 4800 },
        WavLayout { "Rf64", 2, 16, 4800 * 4, {}, true, 4800 },
        WavLayout { "ThirtyTwoBitInteger", 2, 32, 4800 * 8, {}, false, 4800 }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

//==============================================================================
struct ScheduledFreeze
{
    const char* seconds;
    int sampleRate;
    int blockSize;
    int expectedFrame;
};

class AutomationTimingTest  : public ::testing::TestWithParam<ScheduledFreeze> {};

TEST_P (AutomationTimingTest, FreezeEngagesOnTheFrameItIsDue)
{
    // Live, the output is the input sample for sample; the first sample that
    // differs is the first of the freeze's crossfade. The host splits its
    // blocks so that the change lands on that frame, wherever blocks fall.
    const auto schedule = GetParam();
    ScratchFolder scratch;
    const auto input = makeNoise (2, schedule.expectedFrame + 4 * schedule.blockSize + 1000);
    writeWavFile (scratch.getFile ("in.wav"), input, schedule.sampleRate);

    const auto run = render ({ "--input", scratch.getFile ("in.wav").getFullPathName(),
                               "--block-size", juce::String (schedule.blockSize),
                               "--at", juce::String (schedule.seconds) + ":FREEZE=On" },
                             scratch.getFile ("out.wav"));
    ASSERT_TRUE (run.succeeded()) << run.describe();

    const auto output = readWavFile (scratch.getFile ("out.wav"));
    EXPECT_EQ (firstDifferingFrame (output.samples, input), schedule.expectedFrame);
}

INSTANTIATE_TEST_SUITE_P (Schedules, AutomationTimingTest,
                          ::testing::Values (ScheduledFreeze { "0.3", 48000, 512, 14400 },          // inside a block
                                             ScheduledFreeze { "0.25", 48000, 480, 12000 },         // on a block boundary
                                             ScheduledFreeze { "0.0105", 48000, 64, 504 },
                                             ScheduledFreeze { "1.00001", 44100, 4096, 44100 },     // rounded to the nearest frame
                                             ScheduledFreeze { "0", 48000, 256, 0 }),               // as good as --set
                          [] (const auto& testCase)
                          {
                              const auto& f = testCase.param;
                              return ("Frame" + juce::String (f.expectedFrame) + "At" + juce::String (f.sampleRate) + "HzBlock" + juce::String (f.blockSize))
                                  .toStdString();
                          });

TEST (RenderThroughHostTest, BypassSwitchedOnMidBlockPassesTheInputFromThatFrame)
{
    // Frozen from the start on a ring that has recorded nothing, the effect
    // plays near silence; the framework's bypass plays the input again.
    ScratchFolder scratch;
    const auto input = makeNoise (2, 9600);
    writeWavFile (scratch.getFile ("in.wav"), input, 48000.0);

    const auto run = render ({ "--input", scratch.getFile ("in.wav").getFullPathName(), "--block-size", "512",
                               "--set", "FREEZE=1", "--at", "0.1:Bypass=On" },
                             scratch.getFile ("out.wav"));
    ASSERT_TRUE (run.succeeded()) << run.describe();

    const auto output = readWavFile (scratch.getFile ("out.wav"));
    const auto bypassFrame = 4800;
    EXPECT_EQ (firstDifferingFrame (output.samples, input, bypassFrame), -1);
    EXPECT_FALSE (juce::exactlyEqual (output.samples.getSample (0, bypassFrame - 1), input.getSample (0, bypassFrame - 1)));
    EXPECT_EQ (firstDifferingFrame (output.samples, input), 0) << "FREEZE set before the start reaches the first block";
}
