/*
 * Makes the test signals on demand. create maps a kind name to the Kind enum by its index in
 * getKindNames and turns seconds into a frame count. read fills each block from a running
 * position: sines are computed from the absolute frame number, and noise comes from two
 * per-channel generators. The order of getKindNames must match the enum, because the index is cast
 * to Kind.
 */
#include "SignalGenerator.h"

namespace
{
    struct Partial
    {
        double frequency;
        double amplitude;
    };

    // Frequencies are in Hz and amplitudes are linear; the chord's three sines at 0.2 each can
    // peak at 0.6 together.
    constexpr Partial tonePartials[] = { { 440.0, 0.5 } };
    constexpr Partial chordPartials[] = { { 220.0, 0.2 }, { 277.1826, 0.2 }, { 329.6276, 0.2 } };
}

//==============================================================================
juce::StringArray SignalGenerator::getKindNames()
{
    return { "tone", "chord", "noise", "silence" };
}

juce::Result SignalGenerator::create (const juce::String& kindName,
                                      double sampleRate,
                                      double seconds,
                                      std::unique_ptr<SignalSource>& result)
{
    const auto kindIndex = getKindNames().indexOf (kindName);

    if (kindIndex < 0)
        return juce::Result::fail ("--generate " + kindName.quoted() + " is not a signal: give one of "
                                   + getKindNames().joinIntoString (", "));

    // For example, 2 s at 44100 Hz gives 88200 frames, while 0.00001 s at 48000 Hz rounds to 0 and
    // is refused.
    const auto lengthInFrames = (juce::int64) std::llround (seconds * sampleRate);

    if (lengthInFrames < 1)
        return juce::Result::fail ("--seconds " + juce::String (seconds) + " is shorter than one sample");

    result.reset (new SignalGenerator ((Kind) kindIndex, sampleRate, lengthInFrames));
    return juce::Result::ok();
}

SignalGenerator::SignalGenerator (Kind kindToMake, double rate, juce::int64 length)
    : kind (kindToMake), sampleRate (rate), lengthInFrames (length)
{
}

float SignalGenerator::sineSum (juce::int64 frame) const
{
    // Only tone and chord reach this function, so any kind other than tone uses the chord
    // partials.
    const auto* partials = kind == Kind::tone ? std::begin (tonePartials) : std::begin (chordPartials);
    const auto* end = kind == Kind::tone ? std::end (tonePartials) : std::end (chordPartials);

    // The phase is taken from the frame number each time, so it does not drift
    // over a long render.
    const auto time = (double) frame / sampleRate;
    double sum = 0.0;

    for (; partials != end; ++partials)
        sum += partials->amplitude * std::sin (juce::MathConstants<double>::twoPi * partials->frequency * time);

    return (float) sum;
}

juce::Result SignalGenerator::read (juce::AudioBuffer<float>& destination, int numFrames)
{
    jassert (destination.getNumChannels() >= 2 && numFrames <= destination.getNumSamples());

    auto* left = destination.getWritePointer (0);
    auto* right = destination.getWritePointer (1);

    for (int i = 0; i < numFrames; ++i)
    {
        switch (kind)
        {
            case Kind::tone:
            case Kind::chord:
                // position + i is the absolute frame, so the samples are the same whatever block
                // sizes the signal is split into.
                left[i] = right[i] = sineSum (position + i);
                break;

            case Kind::noise:
                // nextFloat is in [0, 1), so each sample is in [-0.5, 0.5).
                left[i] = leftNoise.nextFloat() - 0.5f;
                right[i] = rightNoise.nextFloat() - 0.5f;
                break;

            case Kind::silence:
            default:
                left[i] = right[i] = 0.0f;
                break;
        }
    }

    // read does not stop at lengthInFrames; the caller decides how many frames to ask for.
    position += numFrames;
    return juce::Result::ok();
}
