#pragma once

#include "SignalSource.h"

#include <memory>

//==============================================================================
/** Test signals for a render, the same in every run:
    - "tone": a 440 Hz sine at half of full scale in both channels;
    - "chord": an A major triad (220, 277.18 and 329.63 Hz) of sines at 0.2 each;
    - "noise": white noise, uniform between -0.5 and 0.5, with each channel its own
      sequence from a fixed seed;
    - "silence".
*/
class SignalGenerator final  : public SignalSource
{
public:
    enum class Kind { tone, chord, noise, silence };

    static juce::StringArray getKindNames();

    static juce::Result create (const juce::String& kindName,
                                double sampleRate,
                                double seconds,
                                std::unique_ptr<SignalSource>& result);

    juce::int64 getLengthInFrames() const override  { return lengthInFrames; }
    double getSampleRate() const override           { return sampleRate; }
    juce::Result read (juce::AudioBuffer<float>& destination, int numFrames) override;

private:
    SignalGenerator (Kind, double sampleRate, juce::int64 lengthInFrames);

    float sineSum (juce::int64 frame) const;

    Kind kind;
    double sampleRate;
    juce::int64 lengthInFrames;
    juce::int64 position = 0;
    juce::Random leftNoise { 0x4b525946 }, rightNoise { 0x546d7376 };
};
