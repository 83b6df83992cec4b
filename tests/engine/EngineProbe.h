#pragma once

#include "processor/PluginProcessor.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>

//==============================================================================
/*  The tests' way into the engine: seeds its generator and reads (or, to build
    a small fixture, writes) its members. The processor declares it a friend;
    only the tests define it.
*/
struct KryofalEngineProbe
{
    explicit KryofalEngineProbe (KryofalAudioProcessor& p) : processor (p) {}

    void seed (juce::int64 seed)                { processor.random.setSeed (seed); }
    float nextDraw()                            { return processor.random.nextFloat(); }

    juce::AudioBuffer<float>& freezeBuffer()    { return processor.freezeBuffer; }

    // After a test writes freezeBuffer itself: what the engine keeps from the
    // recording follows, as it does when the engine records.
    void recordingRewritten()                   { processor.recordingChanged (0, processor.freezeBuffer.getNumSamples()); }

    int& writePosition()                        { return processor.writePosition; }
    bool isFrozen() const                       { return processor.isFrozen; }
    bool releasing() const                      { return processor.releasing; }
    double currentSampleRate() const            { return processor.currentSampleRate; }
    juce::SmoothedValue<float>& freezeFade()    { return processor.freezeFade; }
    int thresholdLatch() const                  { return processor.thresholdLatch; }
    juce::Array<float>& levelRing()             { return processor.levelRing; }
    int levelRingIndex() const                  { return processor.levelRingIndex; }
    int levelRingLength() const                 { return processor.levelRingLength; }
    int activeGrainCount() const                { return processor.activeGrainCount; }
    int lastGrainCount() const                  { return processor.lastGrainCount; }
    KryofalAudioProcessor::Grain& grain (int k) { return processor.grains[(size_t) k]; }
    juce::Array<float>& grainWindow()           { return processor.grainWindow; }
    int grainSizeSamples() const                { return processor.grainSizeSamples; }
    int maxGrainSamples() const                 { return processor.maxGrainSamples; }
    float lastGrainSizeMs() const               { return processor.lastGrainSizeMs; }
    int spawnInterval() const                   { return processor.spawnInterval; }
    int& nextSpawnInterval()                    { return processor.nextSpawnInterval; }
    int& spawnCounter()                         { return processor.spawnCounter; }
    int nextGrainSlot() const                   { return processor.nextGrainSlot; }
    float* spliceTemplate()                     { return processor.spliceTemplate; }
    bool& spliceTemplateValid()                 { return processor.spliceTemplateValid; }
    float& scanBase()                           { return processor.scanBase; }
    juce::SmoothedValue<float>& scanOffset()    { return processor.scanOffset; }
    float lfoPhase() const                      { return processor.lfoPhase; }
    float lfoValue() const                      { return processor.lfoValue; }
    float lfoRandomValue() const                { return processor.lfoRandomValue; }
    const SpliceSearch& spliceSearch() const    { return processor.spliceSearch; }
    std::uint64_t recordingGeneration() const   { return processor.recordingGeneration; }

    // The number of steps of a smoother's ramp (the framework keeps it private).
    static int rampSteps (juce::SmoothedValue<float> smoother)
    {
        const float start = smoother.getCurrentValue();
        smoother.setTargetValue (start + 1.0f);

        int steps = 0;

        while (smoother.isSmoothing())
        {
            smoother.getNextValue();
            ++steps;
        }

        return steps;
    }

    KryofalAudioProcessor& processor;
};

//==============================================================================
namespace EngineTest
{
    using Signal = std::function<float (int index, int channel)>;

    struct Setting
    {
        const char* id;
        float value;
    };

    // Sets a parameter the way a host does; the value is snapped to the
    // parameter's grid. Returns the value the engine will read.
    inline float setParameter (KryofalAudioProcessor& processor, const char* id, float value)
    {
        auto* parameter = processor.parameters.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        return processor.parameters.getRawParameterValue (id)->load();
    }

    inline float parameterValue (KryofalAudioProcessor& processor, const char* id)
    {
        return processor.parameters.getRawParameterValue (id)->load();
    }

    // A processor with `numChannels` in and out, its generator seeded, the
    // settings applied and then prepared (preparation reads the grain size
    // and count).
    inline std::unique_ptr<KryofalAudioProcessor> makePrepared (double sampleRate,
                                                                int maxBlockSize,
                                                                int numChannels = 2,
                                                                juce::int64 seed = 1234,
                                                                std::initializer_list<Setting> settings = {})
    {
        auto processor = std::make_unique<KryofalAudioProcessor>();
        const auto channels = juce::AudioChannelSet::canonicalChannelSet (numChannels);
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (channels);
        layout.outputBuses.add (channels);
        processor->setBusesLayout (layout);
        processor->setRateAndBufferSizeDetails (sampleRate, maxBlockSize);

        for (const auto& setting : settings)
            setParameter (*processor, setting.id, setting.value);

        KryofalEngineProbe (*processor).seed (seed);
        processor->prepareToPlay (sampleRate, maxBlockSize);
        return processor;
    }

    // Runs one block through the processor in place.
    inline void process (KryofalAudioProcessor& processor, juce::AudioBuffer<float>& block)
    {
        juce::MidiBuffer midi;
        processor.processBlock (block, midi);
    }

    // Samples start .. start + numSamples - 1 of a signal.
    inline juce::AudioBuffer<float> makeBlock (int numChannels, int start, int numSamples, const Signal& signal)
    {
        juce::AudioBuffer<float> block (numChannels, numSamples);

        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < numSamples; ++i)
                block.setSample (c, i, signal (start + i, c));

        return block;
    }

    inline juce::AudioBuffer<float> constantBlock (int numChannels, int numSamples, float value)
    {
        return makeBlock (numChannels, 0, numSamples, [value] (int, int) { return value; });
    }

    // Processes `numSamples` of a signal in blocks of `blockSize`, starting at
    // sample `start` of the signal. Returns the next sample's index.
    inline int run (KryofalAudioProcessor& processor, int start, int numSamples, int blockSize,
                    const Signal& signal, int numChannels = 2)
    {
        for (int done = 0; done < numSamples; done += blockSize)
        {
            auto block = makeBlock (numChannels, start + done, juce::jmin (blockSize, numSamples - done), signal);
            process (processor, block);
        }

        return start + numSamples;
    }

    inline juce::uint32 bitsOf (float value)
    {
        juce::uint32 bits;
        std::memcpy (&bits, &value, sizeof (bits));
        return bits;
    }

    // Tones and noise that differ between channels and never repeat within
    // the ring.
    inline float toneAndNoise (int index, int channel)
    {
        const auto x = (double) index;
        auto hash = (juce::uint32) index * 2654435761u + (juce::uint32) channel * 40503u;
        hash ^= hash >> 15;
        hash *= 2246822519u;
        hash ^= hash >> 13;
        const double noise = (double) (hash & 0xffff) / 65535.0 - 0.5;
        return (float) (0.4 * std::sin (x * 0.031 + channel) + 0.2 * std::sin (x * 0.0047) + 0.1 * noise);
    }

    inline float silence (int, int)
    {
        return 0.0f;
    }

    // The value the next getNextValue of a smoother gives, without moving it.
    inline float peekNext (juce::SmoothedValue<float> smoother)
    {
        return smoother.getNextValue();
    }
}
