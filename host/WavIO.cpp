#include "WavIO.h"

#include "HostCommandLine.h"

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
