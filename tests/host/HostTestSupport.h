#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

//==============================================================================
/** What one run of the kryofal-host program gave. */
struct HostRun
{
    int exitCode = -1;      // valid when the program exited
    int signal = 0;         // the signal that ended it, if one did
    bool timedOut = false;
    std::string standardOutput, standardError;

    bool exitedNormally() const     { return signal == 0 && ! timedOut; }
    bool succeeded() const          { return exitedNormally() && exitCode == 0; }

    /** stdout read as JSON. */
    juce::var getJson() const;

    /** The non-empty lines the program wrote on stderr. */
    juce::StringArray getErrorLines() const;

    /** Exit status, signal and stderr, for failure messages. */
    std::string describe() const;
};

/** Runs the built kryofal-host with these arguments and waits for it. Extra
    environment variables replace the test's own (e.g. HOME).
*/
HostRun runHost (const juce::StringArray& arguments,
                 const std::vector<std::pair<juce::String, juce::String>>& environment = {});

/** The bundle the build made: Kryofal.vst3. */
juce::String getBuiltPluginPath();

//==============================================================================
/** A folder of its own for one test, removed afterwards. */
class ScratchFolder
{
public:
    ScratchFolder();
    ~ScratchFolder();

    juce::File getFile (const juce::String& name) const     { return folder.getChildFile (name); }
    const juce::File& getFolder() const noexcept            { return folder; }

private:
    juce::File folder;
};

//==============================================================================
struct WavFileContents
{
    int numChannels = 0;
    double sampleRate = 0.0;
    int bitsPerSample = 0;
    bool usesFloatingPointData = false;
    juce::AudioBuffer<float> samples;
};

/** Reads a whole WAV file; fails the calling test if it cannot. */
WavFileContents readWavFile (const juce::File& file);

/** Writes 32-bit float samples. */
void writeWavFile (const juce::File& file, const juce::AudioBuffer<float>& samples, double sampleRate);

/** Stereo white noise between -0.5 and 0.5, the same every time. */
juce::AudioBuffer<float> makeNoise (int numChannels, int numFrames);

//==============================================================================
/** One chunk of a WAV file built by hand: its four-character id, its bytes,
    and the size its header gives (the bytes' own size unless one is given).
*/
struct RiffChunk
{
    const char* id;
    juce::MemoryBlock bytes;
    std::optional<juce::uint64> announcedSize = {};
};

/** A 16-byte "fmt " chunk. */
RiffChunk makeFormatChunk (int formatTag, int numChannels, int bitsPerSample, int sampleRate);

/** So many bytes of noise, the same every time. */
juce::MemoryBlock makeNoiseBytes (size_t numBytes);

/** Writes "RIFF", the size of what follows, "WAVE" and the chunks, padding each
    chunk of odd size but the last (many writers leave the last unpadded). An
    RF64 file starts "RF64" instead and has a "ds64" chunk first, which gives
    the data chunk's size; the data chunk's own size field then reads 0xffffffff.
*/
void writeRiffFile (const juce::File& file, const std::vector<RiffChunk>& chunks, bool asRf64 = false);
