#pragma once

#include "SignalSource.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

//==============================================================================
/** A mono or stereo WAV file as a render's input; mono is played on both channels. */
class WavFileSource final  : public SignalSource
{
public:
    static juce::Result open (const juce::File& file, std::unique_ptr<WavFileSource>& result);

    juce::int64 getLengthInFrames() const override  { return reader->lengthInSamples; }
    double getSampleRate() const override           { return reader->sampleRate; }
    int getNumChannels() const                      { return (int) reader->numChannels; }
    juce::Result read (juce::AudioBuffer<float>& destination, int numFrames) override;

private:
    WavFileSource() = default;

    juce::File file;
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::int64 position = 0;
};

//==============================================================================
/** A stereo WAV file being written: 32-bit float or 24-bit integer samples. */
class WavFileWriter
{
public:
    static juce::Array<int> getBitDepths()      { return { 32, 24 }; }

    /** Replaces any existing file. */
    static juce::Result create (const juce::File& file,
                                double sampleRate,
                                int bitDepth,
                                std::unique_ptr<WavFileWriter>& result);

    ~WavFileWriter();

    juce::Result write (const juce::AudioBuffer<float>& source, int numFrames);

    /** Completes the file's header and closes it. */
    juce::Result finish();

    /** Closes and deletes an unfinished file. */
    void abandon();

private:
    WavFileWriter() = default;

    juce::File file;
    std::unique_ptr<juce::AudioFormatWriter> writer;
};
