#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include "GrainKernels.h"
#include "SpliceSearch.h"

#include <array>

//==============================================================================
/**
    The Kryofal effect instance: a granular freeze.

    While live it passes its input through and records it into a ring of
    384,000 frames per channel. When frozen (by the Freeze switch, or when the
    input falls below the threshold) it crossfades to a texture of up to 32
    Hann-windowed grains read from the recording.

    The engine's state is plain members touched only by prepareToPlay,
    releaseResources and processBlock; the host never runs processing while it
    activates or deactivates the effect, so they need no lock of their own.
*/
class KryofalAudioProcessor  : public juce::AudioProcessor
{
public:
    //==============================================================================
    KryofalAudioProcessor();
    ~KryofalAudioProcessor() override;

    //==============================================================================
    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    //==============================================================================
    static constexpr int freezeBufferLength = 384000;
    static constexpr int maxGrains = 32;
    static constexpr int spliceTemplateLength = 64;

    struct Grain
    {
        int age = 0;
        int startPosition = 0;
        int jitter = 0;
        float rate = 1.0f;
        float phase = 0.0f;
        bool inUse = false;
    };

private:
    //==============================================================================
    // Values read once at the start of a block; fixed for the whole call.
    struct BlockValues
    {
        int numSamples = 0;
        int numChannels = 0;
        int mode = 0;
        float threshold = 0.0f;
        float mix = 0.0f;
        float grainSizeMs = 0.0f;
        int grainCount = 0;
        bool reverse = false;
        float detune = 0.0f;
        float drift = 0.0f;
        float lfoRate = 0.0f;
        float lfoDepth = 0.0f;
        int lfoShape = 0;
        bool freezeRequest = false;
    };

    // Block stage, in the order processBlock runs it
    void readBlockParameters (BlockValues& block) const;
    void updateGrainGeometry (const BlockValues& block);
    void applyGrainGeometry (float grainSizeMs, int grainCount, double sampleRate, bool limitToMaxGrain);
    bool computeFreezeRequest (const juce::AudioBuffer<float>& buffer, const BlockValues& block);
    bool measureThresholdLatch (const juce::AudioBuffer<float>& buffer, const BlockValues& block);
    void advanceDriftLfo (BlockValues& block, bool wasFrozen);
    void captureDrySignal (juce::AudioBuffer<float>& buffer, const BlockValues& block);
    void engageFreeze (const BlockValues& block);
    void releaseFreeze();
    void updateScanTarget (const BlockValues& block);

    // Sample stage
    void renderSamples (juce::AudioBuffer<float>& buffer, const BlockValues& block);
    void renderFrozen (juce::AudioBuffer<float>& buffer, const BlockValues& block);
    void renderFrozenRun (juce::AudioBuffer<float>& buffer, int start, int length, const BlockValues& block);
    void renderRecording (juce::AudioBuffer<float>& buffer, const BlockValues& block);
    void spawnGrain (const BlockValues& block);
    void expectNextSpliceTemplate (const BlockValues& block);
    void readGrainValues (int shift, const BlockValues& block);
    bool advanceGrains (const BlockValues& block);
    void endGrain (Grain& grain, const BlockValues& block);
    void captureSpliceTemplate (const Grain& grain, const BlockValues& block, float* destination);
    void mixDryWet (juce::AudioBuffer<float>& buffer, const BlockValues& block);

    int nominalGrainStart (const BlockValues& block) const;
    SpliceSearch::Key spliceSearchKey (const BlockValues& block) const;
    void recordingChanged (int first, int count) noexcept;
    float channelMean (int ringIndex, int numChannels) const;
    int wrap (int index) const;
    void resetGrains();

    //==============================================================================
    // Freeze engine state (sized in prepareToPlay; processBlock never allocates)
    juce::AudioBuffer<float> freezeBuffer;
    GrainKernels::FrameRing freezeFrames;   // freezeBuffer again, laid out for the frozen grains' reads
    int writePosition = 0;
    bool isFrozen = false;
    double currentSampleRate = 44100.0;
    juce::SmoothedValue<float> freezeFade;
    juce::dsp::DryWetMixer<float> dryWetMixer;
    int thresholdLatch = 0;
    juce::Array<float> levelRing;
    int levelRingIndex = 0;
    int levelRingLength = 0;
    int activeGrainCount = 8;
    int lastGrainCount = 8;
    std::array<Grain, maxGrains> grains {};
    juce::Array<float> grainWindow;
    int grainSizeSamples = 0;
    int maxGrainSamples = 0;
    float lastGrainSizeMs = 400.0f;
    int spawnInterval = 0;
    int nextSpawnInterval = 0;
    int spawnCounter = 0;
    int nextGrainSlot = 0;
    juce::Random random;
    bool releasing = false;
    float grainGain[maxGrains] {};
    int grainIndexA[maxGrains] {};
    int grainIndexB[maxGrains] {};
    float grainFrac[maxGrains] {};
    float spliceTemplate[spliceTemplateLength] {};
    bool spliceTemplateValid = false;
    float scanBase = 0.0f;
    juce::SmoothedValue<float> scanOffset;
    float lfoPhase = 0.0f;
    float lfoValue = 0.0f;
    float lfoRandomValue = 0.0f;

    // Working space of the sample stage. While frozen, runs of up to
    // maxRunLength samples render together (see GrainEngine.cpp). Runs as
    // long as a common host block pay their setup (the grain list, the
    // smoothers, each grain's place in the ring) once per block rather than
    // several times. The kernels' workspace is made with the instance.
    static constexpr int maxRunLength = 512;
    int runShifts[maxRunLength] {};
    float runFades[maxRunLength] {};
    std::unique_ptr<GrainKernels::Workspace> runWorkspace = std::make_unique<GrainKernels::Workspace>();
    int preparedBlockSize = 0;          // the largest block the host announced in prepareToPlay

    // Keeps what the splice search forms from the frozen recording between
    // grain starts (its working space is sized in prepareToPlay). The
    // recording's generation tells one recording from the next: it advances
    // whenever the ring is written or reset (recordingChanged), and every
    // search is keyed with it (spliceSearchKey).
    SpliceSearch spliceSearch;
    std::uint64_t recordingGeneration = 0;

public:
    //==============================================================================
    juce::AudioProcessorValueTreeState parameters;

private:
    //==============================================================================
    // The parameters' current values, each the atomic float the parameter
    // state keeps for it: looked up by ID once, at construction, rather than
    // in every block (a lookup by ID costs more than a short block's work).
    // Declared after `parameters`, which they belong to.
    struct ParameterValues
    {
        explicit ParameterValues (juce::AudioProcessorValueTreeState& state);

        std::atomic<float>& freeze;
        std::atomic<float>& threshold;
        std::atomic<float>& mode;
        std::atomic<float>& drift;
        std::atomic<float>& mix;
        std::atomic<float>& grainSize;
        std::atomic<float>& grainCount;
        std::atomic<float>& lfoRate;
        std::atomic<float>& lfoDepth;
        std::atomic<float>& lfoShape;
        std::atomic<float>& reverse;
        std::atomic<float>& detune;
    };

    const ParameterValues parameterValues { parameters };

    // Tests reach the engine's state and seed its generator through this; the
    // plug-in itself never defines it, so no host can.
    friend struct KryofalEngineProbe;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KryofalAudioProcessor)
};

//==============================================================================
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
