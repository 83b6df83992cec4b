#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

//==============================================================================
/** Where a render's stereo input comes from, read block by block so that a long
    render never holds the whole signal in memory.
*/
class SignalSource
{
public:
    virtual ~SignalSource() = default;

    virtual juce::int64 getLengthInFrames() const = 0;
    virtual double getSampleRate() const = 0;

    /** Fills the first numFrames frames of both channels of a stereo buffer with
        the next frames of the signal.
    */
    virtual juce::Result read (juce::AudioBuffer<float>& destination, int numFrames) = 0;
};
