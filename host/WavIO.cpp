#include "WavIO.h"

#include "HostCommandLine.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace
{
    /** Where a WAV file's samples start and how many bytes its header gives them. */
    struct DataChunk
    {
        juce::int64 start = 0;
        juce::int64 numBytes = 0;
    };

    bool readChunkId (juce::InputStream& in, const char* expected)
    {
        char id[4] {};
        return in.read (id, 4) == 4 && std::memcmp (id, expected, 4) == 0;
    }

    /** The data chunk that the framework's WAV reader plays, found by walking the
        chunks as it does: the last "data" chunk in the RIFF (or RF64) list, an
        RF64 file's size coming from its "ds64" chunk, each chunk followed by its
        pad byte, and the walk ending where the reader's does. Only the chunks'
        headers are read.
    */
    std::optional<DataChunk> findDataChunk (juce::InputStream& in)
    {
        char fileId[4] {};

        if (in.read (fileId, 4) != 4)
            return {};

        const auto isRf64 = std::memcmp (fileId, "RF64", 4) == 0;

        if (! isRf64 && std::memcmp (fileId, "RIFF", 4) != 0)
            return {};

        const auto riffSize = (juce::uint32) in.readInt();    // RF64 gives its own in "ds64"
        const auto listStart = in.getPosition();
        auto listEnd = (juce::uint64) riffSize + (juce::uint64) listStart;
        juce::int64 rf64DataSize = 0;

        if (! readChunkId (in, "WAVE"))
            return {};

        if (isRf64)
        {
            if (! readChunkId (in, "ds64"))
                return {};

            const auto size = (juce::uint32) in.readInt();

            if (size < 28)
                return {};

            const auto chunkEnd = in.getPosition() + size + (size & 1);
            listEnd = (juce::uint64) in.readInt64() + (juce::uint64) listStart;
            rf64DataSize = in.readInt64();
            in.setPosition (chunkEnd);
        }

        // The chunks the reader reads; an empty chunk of any other kind ends its walk.
        static const char* const kindsRead[] = { "fmt ", "data", "bext", "smpl", "inst", "INST", "cue ",
                                                 "axml", "iXML", "LIST", "acid", "Trkn" };
        std::optional<DataChunk> found;

        while ((juce::uint64) in.getPosition() < listEnd && ! in.isExhausted())
        {
            char id[4] {};

            if (in.read (id, 4) != 4)
                break;

            const auto size = (juce::uint32) in.readInt();
            const auto bodyStart = in.getPosition();
            auto chunkEnd = bodyStart + size + (size & 1);

            if (std::memcmp (id, "data", 4) == 0)
            {
                found = DataChunk { bodyStart, isRf64 ? rf64DataSize : (juce::int64) size };

                if (isRf64 && rf64DataSize > 0)
                {
                    // The walk ends at the end of the file, however far beyond it the size reaches.
                    if (rf64DataSize >= in.getTotalLength() - bodyStart)
                        break;

                    chunkEnd = bodyStart + rf64DataSize + (rf64DataSize & 1);
                }
            }
            else if (size == 0 && std::none_of (std::begin (kindsRead), std::end (kindsRead),
                                                [&id] (const char* kind) { return std::memcmp (id, kind, 4) == 0; }))
            {
                break;
            }

            in.setPosition (chunkEnd);
        }

        return found;
    }

    /** The framework's reader plays whatever length the header gives the
        samples, and reads silence for the part beyond the end of the file: a
        header that announces more than the file holds (a cut recording, a
        damaged header) would have a render run on for hours. Such a file is
        refused, with what the header says and what the file holds.
    */
    juce::Result checkSamplesAreInFile (const juce::File& file, const juce::AudioFormatReader& reader)
    {
        const auto shownPath = file.getFullPathName().quoted();
        const auto stream = file.createInputStream();
        const auto chunk = stream != nullptr ? findDataChunk (*stream) : std::nullopt;
        const auto bytesPerFrame = (juce::int64) reader.numChannels * (juce::int64) reader.bitsPerSample / 8;

        if (! chunk.has_value() || bytesPerFrame <= 0 || chunk->numBytes / bytesPerFrame != reader.lengthInSamples)
            return juce::Result::fail ("cannot find where the samples of " + shownPath + " lie");

        const auto bytesInFile = juce::jmax ((juce::int64) 0, file.getSize() - chunk->start);

        if (chunk->numBytes > bytesInFile)
            return juce::Result::fail (shownPath + " is cut short: its header announces " + juce::String (chunk->numBytes)
                                       + " bytes of samples, but the file holds " + juce::String (bytesInFile)
                                       + " (" + juce::String (bytesInFile / bytesPerFrame) + " frames)");

        return juce::Result::ok();
    }
}

//==============================================================================
juce::Result WavFileSource::open (const juce::File& file, std::unique_ptr<WavFileSource>& result)
{
    const auto shownPath = file.getFullPathName().quoted();

    if (! file.existsAsFile())
        return juce::Result::fail ("no input file " + shownPath);

    auto stream = file.createInputStream();

    if (stream == nullptr)
        return juce::Result::fail ("cannot read " + shownPath);

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (stream.release(), true));

    if (reader == nullptr)
        return juce::Result::fail (shownPath + " is not a WAV file that can be read");

    // The reader takes the header's unsigned 16-bit channel count for a signed one.
    const auto numChannels = (int) (juce::uint16) reader->numChannels;

    if (numChannels < 1 || numChannels > 2)
        return juce::Result::fail (shownPath + " has " + juce::String (numChannels)
                                   + " channels; a mono or stereo WAV file is needed");

    // The reader accepts any sample size up to 32 bits but decodes only these;
    // the samples of any other it reads as silence.
    const auto bits = (int) reader->bitsPerSample;
    const auto isFloat = reader->usesFloatingPointData;

    if (isFloat ? bits != 32 : (bits != 8 && bits != 16 && bits != 24 && bits != 32))
        return juce::Result::fail (shownPath + " has " + juce::String (bits) + "-bit " + (isFloat ? "floating-point " : "")
                                   + "samples; 8-, 16-, 24- or 32-bit integer or 32-bit floating-point samples are needed");

    if (reader->lengthInSamples < 1)
        return juce::Result::fail (shownPath + " holds no samples");

    if (! (reader->sampleRate >= 1.0 && reader->sampleRate <= (double) HostCommandLine::maxSampleRate))
        return juce::Result::fail (shownPath + " has an unusable sample rate (" + juce::String (reader->sampleRate) + " Hz)");

    if (auto inFile = checkSamplesAreInFile (file, *reader); inFile.failed())
        return inFile;

    result.reset (new WavFileSource());
    result->file = file;
    result->reader = std::move (reader);
    return juce::Result::ok();
}

juce::Result WavFileSource::read (juce::AudioBuffer<float>& destination, int numFrames)
{
    jassert (destination.getNumChannels() >= 2 && numFrames <= destination.getNumSamples());

    if (! reader->read (&destination, 0, numFrames, position, true, true))
        return juce::Result::fail ("could not read " + file.getFullPathName().quoted() + " at frame " + juce::String (position));

    if (reader->numChannels == 1)
        destination.copyFrom (1, 0, destination, 0, 0, numFrames);

    position += numFrames;
    return juce::Result::ok();
}

//==============================================================================
juce::Result WavFileWriter::create (const juce::File& file,
                                    double sampleRate,
                                    int bitDepth,
                                    std::unique_ptr<WavFileWriter>& result)
{
    const auto shownPath = file.getFullPathName().quoted();

    if (! getBitDepths().contains (bitDepth))
        return juce::Result::fail ("cannot write " + juce::String (bitDepth) + "-bit WAV files: give 32 or 24");

    if (file.isDirectory())
        return juce::Result::fail ("cannot write " + shownPath + ": it is a folder");

    if (! file.getParentDirectory().isDirectory())
        return juce::Result::fail ("cannot write " + shownPath + ": its folder does not exist");

    if (file.exists() && ! file.deleteFile())
        return juce::Result::fail ("cannot replace " + shownPath);

    auto stream = std::make_unique<juce::FileOutputStream> (file);

    if (! stream->openedOk())
        return juce::Result::fail ("cannot write " + shownPath + ": " + stream->getStatus().getErrorMessage());

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, 2, bitDepth, {}, 0));

    if (writer == nullptr)
        return juce::Result::fail ("cannot write a WAV file at " + juce::String (sampleRate) + " Hz");

    // The writer owns the stream from here on.
    stream.release();

    result.reset (new WavFileWriter());
    result->file = file;
    result->writer = std::move (writer);
    return juce::Result::ok();
}

WavFileWriter::~WavFileWriter()
{
    writer.reset();
}

juce::Result WavFileWriter::write (const juce::AudioBuffer<float>& source, int numFrames)
{
    if (writer == nullptr || ! writer->writeFromAudioSampleBuffer (source, 0, numFrames))
        return juce::Result::fail ("could not write to " + file.getFullPathName().quoted());

    return juce::Result::ok();
}

juce::Result WavFileWriter::finish()
{
    if (writer == nullptr)
        return juce::Result::fail ("could not write to " + file.getFullPathName().quoted());

    // Destroying the writer writes the final header and closes the file.
    writer.reset();
    return juce::Result::ok();
}

void WavFileWriter::abandon()
{
    writer.reset();
    file.deleteFile();
}
