// Bad command lines and bad input to `kryofal-host`: each ends with a non-zero
// exit and one clear line on stderr, never with a crash or a half answer.

#include "HostTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <dlfcn.h>
#include <sys/utsname.h>

namespace
{
    // One failing case: the arguments given to the host after fillIn has filled them, and what its
    // single error line must contain.
    struct BadCommandLine
    {
        const char* name;
        // An empty vector runs the host with no arguments at all, as the NoCommand case does.
        std::vector<const char*> arguments;     // "{plugin}" and "{scratch}" are filled in
        // Matched with contains, so a fragment is enough; the whole line must still start with
        // "kryofal-host: error: ".
        const char* expectedMessage;            // a part of the error line
    };

    // Builds the architecture folder name from uname's machine field, e.g. "x86_64" gives
    // "x86_64-linux", so the fixture bundles keep their module in the folder named for the machine
    // running the test.
    juce::String getModuleFolderName()
    {
        struct utsname machine {};
        uname (&machine);
        return juce::String (machine.machine) + "-linux";
    }

    /** A real shared library that is no VST3 module: the maths library. */
    juce::File findMathsLibrary()
    {
        // dladdr on the address of cos reports the path of the shared object that defines it; the
        // static_cast picks the double (double) overload, so the address is that of one function.
        Dl_info info {};
        dladdr (reinterpret_cast<void*> (static_cast<double (*) (double)> (&::cos)), &info);
        return juce::File (info.dli_fname);
    }

    /** A WAV file whose format chunk says what is given, with 480 zero bytes of samples. */
    void writeWavWithHeader (const juce::File& file, int formatTag, int numChannels, int bitsPerSample)
    {
        // The data chunk is 480 zeroed bytes, whatever the header says. For 65535 channels of 16
        // bits, one frame would need 131070 bytes, so the file holds no whole frame; the test
        // expects only the channel count in the error.
        writeRiffFile (file, { makeFormatChunk (formatTag, numChannels, bitsPerSample, 48000),
                               { "data", juce::MemoryBlock (480, true) } });
    }

    /** 4,800 frames of 16-bit stereo samples (19,200 bytes) in a data chunk whose
        header gives it another size, with whatever chunks follow it.
    */
    void writeWavWithDataSize (const juce::File& file, juce::uint64 announcedSize,
                               std::vector<RiffChunk> chunksAfter = {}, bool asRf64 = false)
    {
        // 4800 frames × 2 channels × 2 bytes = 19200 bytes of real data; announcedSize only
        // changes the size written in the data chunk's header, never the bytes written.
        constexpr int pcm = 1;
        std::vector<RiffChunk> chunks { makeFormatChunk (pcm, 2, 16, 48000), { "data", makeNoiseBytes (19200), announcedSize } };
        // Chunks such as a LIST are placed after the data chunk, so the reader meets the oversized
        // data chunk before them.
        chunks.insert (chunks.end(), chunksAfter.begin(), chunksAfter.end());
        writeRiffFile (file, chunks, asRf64);
    }

    /** The files the bad command lines point at. */
    void makeFixtures (const ScratchFolder& scratch)
    {
        // With the helper above this reads, e.g., "Contents/x86_64-linux/".
        const auto modules = "Contents/" + getModuleFolderName() + "/";

        // A bundle folder with no Contents inside, for the "has no Contents/" case.
        scratch.getFile ("Empty.vst3").createDirectory();

        // A module file in the right place whose text cannot be loaded as a library, so loading
        // fails with "cannot load".
        const auto textModule = scratch.getFile ("Text.vst3/" + modules + "Text.so");
        textModule.getParentDirectory().createDirectory();
        textModule.replaceWithText ("this is no library\n");

        // A link to a real shared library: it loads, but the host finds no GetPluginFactory export
        // in it.
        const auto noFactoryModule = scratch.getFile ("NoFactory.vst3/" + modules + "NoFactory.so");
        noFactoryModule.getParentDirectory().createDirectory();
        // The maths library is the link's target; noFactoryModule becomes the link, and an
        // existing one is replaced.
        findMathsLibrary().createSymbolicLink (noFactoryModule, true);

        // A plain file with the bundle extension, which the host must reject as a file, not as a
        // missing bundle.
        scratch.getFile ("file.vst3").replaceWithText ("a file, not a bundle\n");
        // Used twice: as a malformed WAV input and as a --plugin path that is not named .vst3.
        scratch.getFile ("garbage.wav").replaceWithText ("RIFF? no.\n");
        scratch.getFile ("garbage.state").replaceWithText ("<nothing/>\n");
        // A zero-byte state file, which must be refused like garbage.
        scratch.getFile ("empty.state").create();
        // A folder with a WAV name, so writing the output over it must fail.
        scratch.getFile ("folder.wav").createDirectory();

        // Six channels, one more than the host is tested to refuse; 480 frames of noise at 48 kHz.
        writeWavFile (scratch.getFile ("six.wav"), makeNoise (6, 480), 48000.0);
        // 441 frames at 44.1 kHz, i.e. 10 ms, for the rate mismatch and --input with --generate
        // cases.
        writeWavFile (scratch.getFile ("at44k.wav"), makeNoise (2, 441), 44100.0);

        // The WAV format tags for integer PCM and IEEE floating point.
        constexpr int pcm = 1, ieeeFloat = 3;
        // Seven bits per sample, which rounds up to one byte per sample in makeFormatChunk.
        writeWavWithHeader (scratch.getFile ("seven-bit.wav"), pcm, 2, 7);
        writeWavWithHeader (scratch.getFile ("half-float.wav"), ieeeFloat, 2, 16);
        writeWavWithHeader (scratch.getFile ("most-channels.wav"), pcm, 65535, 16);

        // Headers that announce more samples than the file holds; the reader
        // would play silence for the rest, for hours at 0xfffffff0 bytes.
        writeWavWithDataSize (scratch.getFile ("data-beyond-file.wav"), 0xfffffff0u);
        // One byte more than the 19200 the file holds, the smallest overrun.
        writeWavWithDataSize (scratch.getFile ("data-one-byte-beyond.wav"), 19201);
        // An odd announced size; the pad byte after the chunk depends only on the real 19200
        // bytes, so none is written.
        writeWavWithDataSize (scratch.getFile ("data-odd-size-beyond.wav"), 0x7fffffffu);
        // With the LIST chunk following, the bytes after the data header are 19200 + 8 (LIST
        // header) + 18 = 19226, which the test expects as 4806 whole 4-byte frames.
        writeWavWithDataSize (scratch.getFile ("data-beyond-before-list.wav"), 1 << 20,
                              { { "LIST", juce::MemoryBlock ("INFOISFT\x06\0\0\0kryof\0", 18) } });
        // 0x100000000 is 4294967296, one past the largest 32-bit size, so it can only be stated in
        // the RF64 ds64 chunk.
        writeWavWithDataSize (scratch.getFile ("rf64-data-beyond-file.wav"), 0x100000000u, {}, true);
    }

    // Replaces both placeholders in each argument, e.g. "{scratch}/out.wav" becomes the scratch
    // folder's full path followed by "/out.wav".
    juce::StringArray fillIn (const std::vector<const char*>& arguments, const ScratchFolder& scratch)
    {
        juce::StringArray filled;

        for (auto* argument : arguments)
            filled.add (juce::String (argument)
                            .replace ("{plugin}", getBuiltPluginPath())
                            .replace ("{scratch}", scratch.getFolder().getFullPathName()));

        return filled;
    }

    // A complete, valid render command; each case appends the one bad option to it, so the error
    // comes from that option alone.
    std::vector<const char*> renderTone (std::vector<const char*> extra)
    {
        std::vector<const char*> arguments { "render", "--plugin", "{plugin}", "--generate", "tone", "--output", "{scratch}/out.wav" };
        arguments.insert (arguments.end(), extra.begin(), extra.end());
        return arguments;
    }

    // Shorthands that vary one numeric option of the tone render.
    std::vector<const char*> renderWithSampleRate (const char* rate)     { return renderTone ({ "--sample-rate", rate }); }
    std::vector<const char*> renderWithBlockSize (const char* size)      { return renderTone ({ "--block-size", size }); }
    std::vector<const char*> renderWithSeconds (const char* seconds)     { return renderTone ({ "--seconds", seconds }); }
}

//==============================================================================
class HostErrorPathsTest  : public ::testing::TestWithParam<BadCommandLine> {};

// Each case gets a fresh scratch folder holding every fixture, so cases cannot see each other's
// files.
TEST_P (HostErrorPathsTest, FailsWithOneClearLineAndNoCrash)
{
    const auto& bad = GetParam();
    ScratchFolder scratch;
    makeFixtures (scratch);

    const auto run = runHost (fillIn (bad.arguments, scratch));

    // Stops the case if the host crashed or timed out; describe then names the signal or the
    // timeout along with stderr.
    ASSERT_TRUE (run.exitedNormally()) << run.describe();
    EXPECT_NE (run.exitCode, 0);
    // Nothing may reach stdout, so a half answer fails the case even when the error line is right.
    EXPECT_EQ (run.standardOutput, "");

    const auto lines = run.getErrorLines();
    // getErrorLines drops empty lines, so a trailing newline does not count as a second line.
    ASSERT_EQ (lines.size(), 1) << run.standardError;
    EXPECT_TRUE (lines[0].startsWith ("kryofal-host: error: ")) << lines[0];
    EXPECT_TRUE (lines[0].contains (bad.expectedMessage)) << lines[0];

    // Only out.wav is checked; the cases that write s.bin are not covered by this check.
    EXPECT_FALSE (scratch.getFile ("out.wav").exists()) << "no output is left behind";
}

// The lambda names each case after its name field, so these names must be unique and valid as test
// names.
INSTANTIATE_TEST_SUITE_P (
    CommandLine, HostErrorPathsTest,
    ::testing::Values (
        BadCommandLine { "NoCommand", {}, "no command given" },
        BadCommandLine { "UnknownCommand", { "frobnicate" }, "unknown command \"frobnicate\"" },
        BadCommandLine { "StateWithoutSaveOrLoad", { "state" }, "state needs one of: save, load" },
        BadCommandLine { "UnknownOption", { "info", "--plugin", "{plugin}", "--frob" }, "unknown option \"--frob\" for \"info\"" },
        BadCommandLine { "OptionWithoutValue", { "info", "--plugin" }, "--plugin needs a value" },
        BadCommandLine { "StrayArgument", { "info", "--plugin", "{plugin}", "stray" }, "unexpected argument \"stray\"" },
        BadCommandLine { "OutputGivenTwice", renderTone ({ "--output", "{scratch}/other.wav" }), "--output is given twice" },
        BadCommandLine { "RenderWithoutOutput", { "render", "--plugin", "{plugin}", "--generate", "tone" }, "render needs --output" },
        BadCommandLine { "RenderWithoutSignal", { "render", "--plugin", "{plugin}", "--output", "{scratch}/out.wav" }, "either --input FILE or --generate" },
        BadCommandLine { "RenderWithTwoSignals", renderTone ({ "--input", "{scratch}/at44k.wav" }), "either --input FILE or --generate" },
        BadCommandLine { "UnknownSignal", { "render", "--plugin", "{plugin}", "--generate", "hum", "--output", "{scratch}/out.wav" }, "\"hum\" is not a signal" },
        BadCommandLine { "BitDepthNotOffered", renderTone ({ "--bit-depth", "16" }), "--bit-depth \"16\" is not offered" }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

// Bundle cases, from a missing path to a real library without the VST3 entry point, for info,
// render and state save alike.
INSTANTIATE_TEST_SUITE_P (
    Bundle, HostErrorPathsTest,
    ::testing::Values (
        BadCommandLine { "Missing", { "info", "--plugin", "{scratch}/Missing.vst3" }, "no VST3 bundle at" },
        BadCommandLine { "PlainFile", { "info", "--plugin", "{scratch}/file.vst3" }, "is not a VST3 bundle: it is a file" },
        BadCommandLine { "NotNamedVst3", { "info", "--plugin", "{scratch}/garbage.wav" }, "is not a VST3 bundle" },
        BadCommandLine { "EmptyFolder", { "info", "--plugin", "{scratch}/Empty.vst3" }, "has no Contents/" },
        BadCommandLine { "ModuleIsNoLibrary", { "info", "--plugin", "{scratch}/Text.vst3" }, "cannot load" },
        BadCommandLine { "LibraryIsNoVst3Module", { "info", "--plugin", "{scratch}/NoFactory.vst3" }, "exports no GetPluginFactory" },
        BadCommandLine { "RenderWithNoVst3Module", { "render", "--plugin", "{scratch}/NoFactory.vst3", "--generate", "tone", "--output", "{scratch}/out.wav" }, "exports no GetPluginFactory" },
        BadCommandLine { "StateSaveWithMissingBundle", { "state", "save", "--plugin", "{scratch}/Missing.vst3", "--output", "{scratch}/s.bin" }, "no VST3 bundle at" }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

// Parameter cases: the expected messages give the parameter's display name, its range and its
// unit, and for choices, the allowed words.
INSTANTIATE_TEST_SUITE_P (
    Parameters, HostErrorPathsTest,
    ::testing::Values (
        BadCommandLine { "UnknownName", renderTone ({ "--set", "FOO=1" }), "unknown parameter \"FOO\"" },
        BadCommandLine { "UnknownNameInStateSave", { "state", "save", "--plugin", "{plugin}", "--set", "Loudness=1", "--output", "{scratch}/s.bin" }, "unknown parameter \"Loudness\"" },
        BadCommandLine { "MixAboveRange", renderTone ({ "--set", "MIX=150" }), "refused MIX=150: outside the range of Mix, 0.0 to 100.0 %" },
        BadCommandLine { "ThresholdBelowRange", renderTone ({ "--set", "THRESHOLD=-60.5" }), "refused THRESHOLD=-60.5: outside the range of Threshold, -60.0 to 0.0 dB" },
        BadCommandLine { "LfoRateBelowRange", renderTone ({ "--set", "LFO_RATE=0.001" }), "refused LFO_RATE=0.001: outside the range of LFO Rate, 0.01 to 10.00 Hz" },
        BadCommandLine { "GrainCountAboveRange", renderTone ({ "--set", "GRAIN_COUNT=33" }), "refused GRAIN_COUNT=33: outside the range of Grain Count, 2 to 32" },
        BadCommandLine { "SwitchBeyondOn", renderTone ({ "--set", "FREEZE=2" }), "refused FREEZE=2: outside the range of Freeze, 0 to 1 (Off, On)" },
        BadCommandLine { "UnknownChoice", renderTone ({ "--set", "MODE=Sometimes" }), "refused MODE=Sometimes: Mode takes one of Manual, Threshold" },
        BadCommandLine { "WordForANumber", renderTone ({ "--set", "MIX=loud" }), "refused MIX=loud: Mix takes a number from 0.0 to 100.0 %" },
        BadCommandLine { "DetuneAboveRangeInStateSave", { "state", "save", "--plugin", "{plugin}", "--set", "DETUNE=51", "--output", "{scratch}/s.bin" }, "refused DETUNE=51" },
        BadCommandLine { "AssignmentWithoutValue", renderTone ({ "--set", "MIX" }), "\"MIX\" is not NAME=VALUE" },
        BadCommandLine { "ChangeAfterTheEnd", renderTone ({ "--seconds", "1", "--at", "1:MIX=0" }), "falls after the end of the signal" },
        BadCommandLine { "ChangeBeforeTheStart", renderTone ({ "--at", "-1:MIX=0" }), "is not a time in seconds" },
        BadCommandLine { "ChangeWithoutTime", renderTone ({ "--at", "MIX=0" }), "is not SECONDS:NAME=VALUE" },
        BadCommandLine { "ChangeOutOfRange", renderTone ({ "--at", "0.5:MIX=101" }), "refused MIX=101" }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

// Audio cases, including WAV headers the host must refuse and numeric options at and beyond their
// limits.
INSTANTIATE_TEST_SUITE_P (
    Audio, HostErrorPathsTest,
    ::testing::Values (
        BadCommandLine { "MissingWav", { "render", "--plugin", "{plugin}", "--input", "{scratch}/missing.wav", "--output", "{scratch}/out.wav" }, "no input file" },
        BadCommandLine { "MalformedWav", { "render", "--plugin", "{plugin}", "--input", "{scratch}/garbage.wav", "--output", "{scratch}/out.wav" }, "is not a WAV file" },
        BadCommandLine { "SixChannelWav", { "render", "--plugin", "{plugin}", "--input", "{scratch}/six.wav", "--output", "{scratch}/out.wav" }, "has 6 channels" },
        BadCommandLine { "MostChannelsAHeaderCanSay", { "render", "--plugin", "{plugin}", "--input", "{scratch}/most-channels.wav", "--output", "{scratch}/out.wav" }, "has 65535 channels" },
        BadCommandLine { "SevenBitWav", { "render", "--plugin", "{plugin}", "--input", "{scratch}/seven-bit.wav", "--output", "{scratch}/out.wav" }, "has 7-bit samples" },
        BadCommandLine { "SixteenBitFloatWav", { "render", "--plugin", "{plugin}", "--input", "{scratch}/half-float.wav", "--output", "{scratch}/out.wav" }, "has 16-bit floating-point samples" },
        BadCommandLine { "DataChunkBeyondTheFile", { "render", "--plugin", "{plugin}", "--input", "{scratch}/data-beyond-file.wav", "--output", "{scratch}/out.wav" },
                         "is cut short: its header announces 4294967280 bytes of samples, but the file holds 19200 (4800 frames)" },
        BadCommandLine { "DataChunkOneByteBeyondTheFile", { "render", "--plugin", "{plugin}", "--input", "{scratch}/data-one-byte-beyond.wav", "--output", "{scratch}/out.wav" }, "announces 19201 bytes of samples, but the file holds 19200" },
        BadCommandLine { "DataChunkOfOddSizeBeyondTheFile", { "render", "--plugin", "{plugin}", "--input", "{scratch}/data-odd-size-beyond.wav", "--output", "{scratch}/out.wav" }, "announces 2147483647 bytes of samples" },
        BadCommandLine { "DataChunkBeyondTheFileBeforeAnotherChunk", { "render", "--plugin", "{plugin}", "--input", "{scratch}/data-beyond-before-list.wav", "--output", "{scratch}/out.wav" },
                         "announces 1048576 bytes of samples, but the file holds 19226 (4806 frames)" },
        BadCommandLine { "Rf64DataChunkBeyondTheFile", { "render", "--plugin", "{plugin}", "--input", "{scratch}/rf64-data-beyond-file.wav", "--output", "{scratch}/out.wav" }, "announces 4294967296 bytes of samples, but the file holds 19200" },
        BadCommandLine { "WavAtAnotherRate", { "render", "--plugin", "{plugin}", "--input", "{scratch}/at44k.wav", "--sample-rate", "48000", "--output", "{scratch}/out.wav" }, "does not resample" },
        BadCommandLine { "WavWithSeconds", { "render", "--plugin", "{plugin}", "--input", "{scratch}/at44k.wav", "--seconds", "1", "--output", "{scratch}/out.wav" }, "--seconds goes with --generate" },
        BadCommandLine { "SampleRateZero", renderWithSampleRate ("0"), "is not a sample rate" },
        BadCommandLine { "SampleRateNegative", renderWithSampleRate ("-48000"), "is not a sample rate" },
        BadCommandLine { "SampleRateNotANumber", renderWithSampleRate ("fast"), "is not a sample rate" },
        BadCommandLine { "SampleRateFraction", renderWithSampleRate ("44100.5"), "is not a sample rate" },
        BadCommandLine { "SampleRateAbsurd", renderWithSampleRate ("768001"), "is not a sample rate" },
        BadCommandLine { "SampleRateHuge", renderWithSampleRate ("99999999999999999999999"), "is not a sample rate" },
        BadCommandLine { "BlockSizeZero", renderWithBlockSize ("0"), "is not a block size" },
        BadCommandLine { "BlockSizeNegative", renderWithBlockSize ("-64"), "is not a block size" },
        BadCommandLine { "BlockSizeNotANumber", renderWithBlockSize ("64k"), "is not a block size" },
        BadCommandLine { "BlockSizeAbsurd", renderWithBlockSize ("65537"), "is not a block size" },
        BadCommandLine { "SecondsZero", renderWithSeconds ("0"), "is not a duration" },
        BadCommandLine { "SecondsNegative", renderWithSeconds ("-1"), "is not a duration" },
        BadCommandLine { "SecondsNotANumber", renderWithSeconds ("long"), "is not a duration" },
        BadCommandLine { "SecondsAbsurd", renderWithSeconds ("601"), "is not a duration" },
        BadCommandLine { "SecondsOverflowing", renderWithSeconds ("1e999"), "is not a duration" },
        BadCommandLine { "SecondsInfinite", renderWithSeconds ("inf"), "is not a duration" },
        BadCommandLine { "SecondsBelowOneSample", renderWithSeconds ("0.00001"), "shorter than one sample" },
        BadCommandLine { "OutputFolderMissing", { "render", "--plugin", "{plugin}", "--generate", "tone", "--output", "{scratch}/missing/out.wav" }, "its folder does not exist" },
        BadCommandLine { "OutputIsAFolder", { "render", "--plugin", "{plugin}", "--generate", "tone", "--output", "{scratch}/folder.wav" }, "it is a folder" }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

// State cases for load and save, including files that are empty, garbage, missing or unwritable.
INSTANTIATE_TEST_SUITE_P (
    State, HostErrorPathsTest,
    ::testing::Values (
        BadCommandLine { "LoadMissingFile", { "state", "load", "--plugin", "{plugin}", "--input", "{scratch}/missing.state" }, "no state file" },
        BadCommandLine { "LoadGarbage", { "state", "load", "--plugin", "{plugin}", "--input", "{scratch}/garbage.state" }, "is not a state saved by this host" },
        BadCommandLine { "LoadEmptyFile", { "state", "load", "--plugin", "{plugin}", "--input", "{scratch}/empty.state", "--print" }, "is not a state saved by this host" },
        BadCommandLine { "LoadWithoutInput", { "state", "load", "--plugin", "{plugin}" }, "state load needs --input" },
        BadCommandLine { "SaveIntoMissingFolder", { "state", "save", "--plugin", "{plugin}", "--output", "{scratch}/missing/s.bin" }, "cannot write" }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });
