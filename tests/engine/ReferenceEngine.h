/*
 * Records every output channel into a 384000-sample ring while unfrozen, and once a freeze is
 * requested stops writing and replaces the input with overlapping Hann-windowed grains read back
 * from the ring, crossfaded in and out by a ramp. The request comes from the FREEZE parameter in
 * mode 0, or otherwise from a level gate with hysteresis. Each grain start after the first
 * searches near its nominal start for the offset whose channel means best continue a 64-sample
 * template taken where the last finished grain stopped reading. prepare must run before process,
 * since it sizes the ring, level history and window and resets all state. Random draws happen in a
 * fixed order: one on engage, one per LFO wrap and three per grain start.
 */
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cmath>
#include <vector>

//==============================================================================
/*  The freeze engine written the plain way, sample by sample, as the effect is
    meant to sound: every channel mean formed where it is needed and the splice
    search trying one candidate after another. It is slow (a grain start costs
    millions of operations) and exists only to prove that the processor's fast
    paths give the very same samples. It reads the parameters from the
    processor's own parameter state and draws from a generator with the same
    seed.
*/
class ReferenceEngine
{
public:
    // The parameter state is held by reference, so it must outlive this engine.
    ReferenceEngine (juce::AudioProcessorValueTreeState& state, juce::int64 seed)
        : parameters (state)
    {
        random.setSeed (seed);
    }

    void prepare (double sampleRate, int maxBlockSize, int numOutputChannels)
    {
        rate = sampleRate;
        // One zeroed ring per output channel; process uses only as many channels as both the
        // buffer and the ring have.
        ring.assign ((size_t) numOutputChannels, std::vector<float> (ringLength, 0.0f));
        writePosition = 0;
        frozen = false;
        fade.reset (sampleRate, 0.05);
        fade.setCurrentAndTargetValue (0.0f);
        mixer.prepare ({ sampleRate, (juce::uint32) maxBlockSize, (juce::uint32) numOutputChannels });
        mixer.reset();
        // The level history spans 20 ms, e.g. 960 entries at 48 kHz.
        levelLength = (int) (sampleRate * 0.02);
        level.assign ((size_t) juce::jmax (0, levelLength), 0.0f);
        levelIndex = 0;
        latch = 0;
        maxGrain = (int) sampleRate;
        window.resize ((size_t) juce::jmax (0, maxGrain), 0.0f);
        // The geometry is built from the current parameters without the one-second limit that
        // process applies.
        geometry (value ("GRAIN_SIZE"), (int) value ("GRAIN_COUNT"), false);
        for (auto& g : grains)
            g = Grain();
        nextInterval = interval;
        counter = 0;
        nextSlot = 0;
        releasing = false;
        templ.fill (0.0f);
        templValid = false;
        scanBase = 0.0f;
        scan.reset (sampleRate, 0.015);
        scan.setCurrentAndTargetValue (0.0f);
        lfoPhase = lfoValue = lfoRandom = 0.0f;
    }

    void process (juce::AudioBuffer<float>& buffer)
    {
        juce::ScopedNoDenormals noDenormals;
        const int n = buffer.getNumSamples();
        const int channels = juce::jmin (buffer.getNumChannels(), (int) ring.size());

        if (n == 0)
            return;

        const int mode = (int) value ("MODE");
        const float threshold = value ("THRESHOLD");
        const float mix = value ("MIX") / 100.0f;
        const float sizeMs = value ("GRAIN_SIZE");
        const int count = (int) value ("GRAIN_COUNT");
        const bool reverse = value ("REVERSE") > 0.5f;
        const float detune = value ("DETUNE");

        // The float is compared exactly, so any parameter change at all rebuilds the geometry.
        JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wfloat-equal")
        if (sizeMs != lastSizeMs || count != lastCount)
        JUCE_END_IGNORE_WARNINGS_GCC_LIKE
        {
            geometry (sizeMs, count, true);
            nextInterval = interval;

            // Grains that are already past the new size, or that sit in slots at or above the new
            // count, are retired.
            for (int k = 0; k < 32; ++k)
                if ((grains[(size_t) k].inUse && grains[(size_t) k].age >= grainSize) || k >= count)
                    grains[(size_t) k].inUse = false;

            if (nextSlot >= count)
                nextSlot = 0;
        }

        bool request;

        if (mode == 0)
        {
            request = value ("FREEZE") > 0.5f;
        }
        else
        {
            float meanSquare = 0.0f;

            if (levelLength > 0)
            {
                // Samples enter the history channel by channel, then sample by sample, so it holds
                // the newest levelLength squares across all channels.
                for (int c = 0; c < channels; ++c)
                    for (int i = 0; i < n; ++i)
                    {
                        const float x = buffer.getSample (c, i);
                        level[(size_t) levelIndex] = x * x;
                        levelIndex = (levelIndex + 1) % levelLength;
                    }

                float sum = 0.0f;
                for (float e : level)
                    sum = sum + e;
                meanSquare = sum / (float) levelLength;
            }

            // The 1e-6 floor keeps the log finite: silence reads as -120 dB.
            const float db = 20.0f * std::log10 (std::sqrt (meanSquare) + 1.0e-6f);

            // Hysteresis: with a threshold of -40 dB the gate freezes below -40 and releases only
            // above -37.
            if (latch == 0 && db < threshold)
                latch = 1;
            else if (latch == 1 && db > threshold + 3.0f)
                latch = 0;

            request = latch == 1;
        }

        const float drift = value ("DRIFT") / 100.0f;
        const float lfoRate = value ("LFO_RATE");
        const float lfoDepth = value ("LFO_DEPTH") / 100.0f;
        const int lfoShape = (int) value ("LFO_SHAPE");

        if (! frozen)
        {
            lfoValue = 0.0f;
        }
        else if (lfoDepth > 0.0f)
        {
            // The phase advances once per block, e.g. 256 samples at 2 Hz and 48 kHz gives a step
            // of about 0.0107.
            const float step = ((float) n * lfoRate) / (float) rate;
            lfoPhase = lfoPhase + step;

            if (lfoPhase >= 1.0f)
            {
                lfoPhase = lfoPhase - std::floor (lfoPhase);
                // A new random value is drawn only when the phase wraps, and shape 2 holds it
                // until the next wrap.
                lfoRandom = 2.0f * random.nextFloat() - 1.0f;
            }

            if (lfoShape == 0)
                lfoValue = std::sin (6.2831855f * lfoPhase);
            else if (lfoShape == 1)
                lfoValue = std::abs (lfoPhase - 0.5f) * 4.0f - 1.0f;
            else if (lfoShape == 2)
                lfoValue = lfoRandom;
            else
                lfoValue = 0.0f;
        }

        // The dry signal is captured before the loop overwrites the buffer.
        mixer.pushDrySamples (juce::dsp::AudioBlock<float> (buffer).getSubsetChannelBlock (0, (size_t) channels));

        if (request != frozen)
        {
            frozen = request;

            if (frozen)
            {
                fade.reset (rate, 0.05);
                fade.setTargetValue (1.0f);
                // Clearing the template makes the first grain start after an engage skip the
                // search.
                templValid = false;
                scanBase = random.nextFloat();

                if (grainSize > 0)
                {
                    auto& g = grains[0];
                    g.inUse = true;
                    g.age = 0;
                    // Forward, the grain covers the last grainSize recorded samples, e.g.
                    // writePosition 1000 and grainSize 19200 give 365800; reversed, it starts at
                    // the newest sample and reads backwards.
                    g.start = wrap (reverse ? writePosition - 1 : writePosition - grainSize);
                    g.jitter = 0;
                    g.rate = 1.0f;
                    g.phase = 0.0f;
                }

                for (int k = 1; k < 32; ++k)
                    grains[(size_t) k].inUse = false;

                nextInterval = interval;
                nextSlot = 1;
                counter = 0;
                releasing = false;
            }
            else
            {
                // Releasing stops new grains while running ones finish, and the fade lasts one
                // grain plus 50 ms so they can play out; recording resumes at once.
                releasing = true;
                const float seconds = (float) grainSize / (float) rate;
                fade.reset (rate, (double) seconds + 0.05);
                fade.setTargetValue (0.0f);
            }
        }

        // The smoothed shift is grainSize × drift × the clamped value, e.g. 19200 × 0.2 × 0.5 =
        // 1920 samples.
        float x = lfoDepth * lfoValue + scanBase;
        x = x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x);
        scan.setTargetValue (((float) grainSize * drift) * x);

        for (int t = 0; t < n; ++t)
        {
            if (frozen && ! releasing)
            {
                if (counter < nextInterval)
                    ++counter;
                else if (grainSize > 0)
                    startGrain (reverse, drift, detune, channels);
            }

            // One shift applies to every grain and channel of this sample.
            const int shift = (int) scan.getNextValue();

            // Gains and read indices are formed once per sample and shared by all channels.
            std::array<float, 32> gain {}, frac {};
            std::array<int, 32> indexA {}, indexB {};

            for (int k = 0; k < activeCount; ++k)
            {
                const auto& g = grains[(size_t) k];

                if (! g.inUse)
                    continue;

                const int i = (int) g.phase;
                gain[(size_t) k] = window[(size_t) g.age];
                frac[(size_t) k] = g.phase - (float) i;
                indexA[(size_t) k] = wrap (reverse ? g.start + g.jitter - i + shift : g.start + g.jitter + i + shift);
                // The second tap is the next sample in the direction of travel, for linear
                // interpolation.
                indexB[(size_t) k] = wrap (reverse ? indexA[(size_t) k] - 1 : indexA[(size_t) k] + 1);
            }

            const float f = fade.getNextValue();

            for (int c = 0; c < channels; ++c)
            {
                const float in = buffer.getSample (c, t);
                auto& r = ring[(size_t) c];

                if (! frozen)
                    r[(size_t) writePosition] = in;

                float out = in;

                // Grains stay audible after the release until the fade drops below 0.001.
                if (frozen || f > 0.001f)
                {
                    float s = 0.0f, gs = 0.0f;

                    for (int k = 0; k < activeCount; ++k)
                    {
                        if (! grains[(size_t) k].inUse)
                            continue;

                        const float a = r[(size_t) indexA[(size_t) k]];
                        const float b = r[(size_t) indexB[(size_t) k]];
                        const float v = a + (b - a) * frac[(size_t) k];
                        s = s + v * gain[(size_t) k];
                        gs = gs + gain[(size_t) k];
                    }

                    // Dividing by the summed window gains evens out overlap; with no grain
                    // sounding the wet signal is 0.
                    const float grain = gs > 1.0e-6f ? s / gs : 0.0f;
                    out = (1.0f - f) * in + f * grain;
                }

                buffer.setSample (c, t, out);
            }

            // Every slot ages, not only those below activeCount.
            for (auto& g : grains)
            {
                if (! g.inUse)
                    continue;

                g.age = g.age + 1;
                g.phase = g.phase + g.rate;

                if (g.age >= grainSize)
                {
                    const int i = (int) g.phase;
                    const int end = wrap (reverse ? g.start - i : g.start + i);

                    for (int j = 0; j < 64; ++j)
                        templ[(size_t) j] = mean (reverse ? end + 64 - j : end - 64 + j, channels);

                    templValid = true;
                    g.inUse = false;
                }
            }

            // The write position stands still while frozen, so the grain starts stay anchored to
            // the freeze point.
            if (! frozen)
                writePosition = (writePosition + 1) % ringLength;
        }

        mixer.setWetMixProportion (mix);
        mixer.mixWetSamples (juce::dsp::AudioBlock<float> (buffer).getSubsetChannelBlock (0, (size_t) channels));
    }

private:
    // age indexes the window, start is a ring index, jitter is added to it, and phase is the
    // fractional read position advanced by rate each sample.
    struct Grain
    {
        int age = 0, start = 0, jitter = 0;
        float rate = 1.0f, phase = 0.0f;
        bool inUse = false;
    };

    static constexpr int ringLength = 384000;

    float value (const char* id) const    { return parameters.getRawParameterValue (id)->load(); }

    // Wraps negative indices too: wrap(-1) gives 383999.
    static int wrap (int i)               { return ((i % ringLength) + ringLength) % ringLength; }

    float mean (int index, int channels) const
    {
        float sum = 0.0f;
        for (int c = 0; c < channels; ++c)
            sum = sum + ring[(size_t) c][(size_t) wrap (index)];
        return sum / (float) channels;
    }

    void geometry (float sizeMs, int count, bool limit)
    {
        // E.g. 400 ms at 48 kHz gives 19200 samples; with 8 grains the interval is 2400.
        grainSize = (int) (((double) sizeMs * rate) / 1000.0);
        if (limit && grainSize > maxGrain)
            grainSize = maxGrain;
        interval = grainSize / count;
        for (int j = 0; j < grainSize; ++j)
            window[(size_t) j] = (float) (0.5 * (1.0 - std::cos (2.0 * juce::MathConstants<double>::pi * ((double) j / (double) grainSize))));
        activeCount = lastCount = count;
        lastSizeMs = sizeMs;
    }

    void startGrain (bool reverse, float drift, float detune, int channels)
    {
        auto& g = grains[(size_t) nextSlot];
        g.inUse = true;
        g.age = 0;

        // The nominal start is the same one an engage uses.
        int p = wrap (reverse ? writePosition - 1 : writePosition - grainSize);

        if (templValid)
        {
            // The candidates run from -m to m in steps of 4, e.g. grainSize 19200 gives 2401
            // candidates of 64 means each.
            const int m = grainSize / 4;
            float energyT = 0.0f;
            for (float v : templ)
                energyT = energyT + v * v;

            float best = -1.0f;
            int bestOffset = 0;

            for (int d = -m; d <= m; d += 4)
            {
                const int q = wrap (p + d);
                float e = 0.0f, dot = 0.0f;

                for (int j = 0; j < 64; ++j)
                {
                    const float y = mean (reverse ? q - j : q + j, channels);
                    e = e + y * y;
                    dot = dot + y * templ[(size_t) j];
                }

                const float norm = std::sqrt (e * energyT);
                // A candidate or template without energy scores 0, so on silence the first
                // candidate (-m) wins.
                const float corr = norm > 1.0e-6f ? dot / norm : 0.0f;

                // A strict comparison keeps the earliest of equal scores, and a NaN score never
                // wins.
                if (corr > best)
                {
                    best = corr;
                    bestOffset = d;
                }
            }

            p = wrap (p + bestOffset);
        }

        g.start = p;
        const float r1 = random.nextFloat();
        // The jitter is uniform in [0, grainSize × drift).
        g.jitter = (int) (r1 * ((float) grainSize * drift));
        g.phase = 0.0f;
        const float r2 = random.nextFloat();
        // The rate deviates by up to ±detune/1200, e.g. detune 20 and r2 = 1 give about 1.0167.
        g.rate = 1.0f + (2.0f * r2 - 1.0f) * (detune / 1200.0f);
        counter = 0;
        // Slots rotate within activeCount, so a new grain takes the oldest slot even if it is
        // still playing.
        nextSlot = (nextSlot + 1) % activeCount;
        const float r3 = random.nextFloat();
        // The next gap varies by up to ±30%, e.g. an interval of 2400 gives 1680 to 3120.
        nextInterval = interval + (int) (((float) interval * (2.0f * r3 - 1.0f)) * 0.3f);
    }

    juce::AudioProcessorValueTreeState& parameters;
    juce::Random random;
    double rate = 44100.0;
    std::vector<std::vector<float>> ring;
    int writePosition = 0;
    bool frozen = false, releasing = false;
    juce::SmoothedValue<float> fade, scan;
    juce::dsp::DryWetMixer<float> mixer;
    std::vector<float> level;
    // latch is 1 while the level gate holds the freeze.
    int levelLength = 0, levelIndex = 0, latch = 0;
    std::vector<float> window;
    // counter counts samples since the last grain start; nextSlot is the slot the next grain will
    // take.
    int maxGrain = 0, grainSize = 0, interval = 0, nextInterval = 0, counter = 0, nextSlot = 0;
    int activeCount = 8, lastCount = 8;
    float lastSizeMs = 400.0f;
    std::array<Grain, 32> grains {};
    std::array<float, 64> templ {};
    bool templValid = false;
    float scanBase = 0.0f, lfoPhase = 0.0f, lfoValue = 0.0f, lfoRandom = 0.0f;
};
