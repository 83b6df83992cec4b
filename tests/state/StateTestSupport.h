#pragma once

#include "processor/PluginProcessor.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

// Shared by the saved-state tests: building stored states byte by
// byte, saving and restoring, and telling whether a restore changed anything.
namespace StateTest
{
    // Layout order, which is also the order of the processor's parameter list.
    inline constexpr std::array<const char*, 12> parameterIds { "FREEZE", "THRESHOLD", "MODE", "DRIFT", "MIX", "GRAIN_SIZE",
                                                                "GRAIN_COUNT", "LFO_RATE", "LFO_DEPTH", "LFO_SHAPE", "REVERSE", "DETUNE" };

    inline constexpr const char* xmlHeader = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";

    //==============================================================================
    // A state's bytes for a failure message: printable ASCII as it stands,
    // everything else as \xNN, cut after about maxLength characters.
    inline std::string printable (const std::string& bytes, size_t maxLength)
    {
        std::string out;

        for (size_t i = 0; i < bytes.size() && out.size() < maxLength; ++i)
        {
            const auto c = (unsigned char) bytes[i];

            if (c >= 0x20 && c < 0x7f && c != '\\')
            {
                out += (char) c;
            }
            else
            {
                char hex[8];
                std::snprintf (hex, sizeof (hex), "\\x%02x", c);
                out += hex;
            }
        }

        return out.size() >= maxLength ? out + "..." : out;
    }

    //==============================================================================
    inline void writeLittleEndian32 (std::string& bytes, size_t offset, uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            bytes[offset + (size_t) i] = (char) ((value >> (8 * i)) & 0xff);
    }

    inline uint32_t readLittleEndian32 (const void* data, size_t offset = 0)
    {
        auto* bytes = static_cast<const uint8_t*> (data) + offset;
        return (uint32_t) bytes[0] | ((uint32_t) bytes[1] << 8) | ((uint32_t) bytes[2] << 16) | ((uint32_t) bytes[3] << 24);
    }

    // "VC2!", the given length field, the text and a zero byte.
    inline std::string frameWithLength (const std::string& text, uint32_t lengthField)
    {
        std::string bytes (8, '\0');
        bytes.replace (0, 4, "VC2!");
        writeLittleEndian32 (bytes, 4, lengthField);
        bytes += text;
        bytes += '\0';
        return bytes;
    }

    // A stored state exactly as the processor frames its own text.
    inline std::string frame (const std::string& text)
    {
        return frameWithLength (text, (uint32_t) text.size());
    }

    inline std::string toBytes (const juce::MemoryBlock& block)
    {
        return { static_cast<const char*> (block.getData()), block.getSize() };
    }

    //==============================================================================
    inline std::string save (KryofalAudioProcessor& processor)
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        return toBytes (block);
    }

    inline void restore (KryofalAudioProcessor& processor, const std::string& bytes)
    {
        processor.setStateInformation (bytes.data(), (int) bytes.size());
    }

    // The XML text of a stored state: between the eight header bytes and the final zero byte.
    inline std::string textOf (const std::string& bytes)
    {
        return bytes.size() > 9 ? bytes.substr (8, bytes.size() - 9) : std::string();
    }

    //==============================================================================
    inline juce::RangedAudioParameter& parameter (KryofalAudioProcessor& processor, const char* id)
    {
        auto* p = processor.parameters.getParameter (id);
        jassert (p != nullptr);
        return *p;
    }

    // The value the engine reads: display units.
    inline float value (KryofalAudioProcessor& processor, const char* id)
    {
        return processor.parameters.getRawParameterValue (id)->load();
    }

    // Sets a value in display units the way a host does, through the normalised interface.
    inline void setValue (KryofalAudioProcessor& processor, const char* id, float displayValue)
    {
        auto& p = parameter (processor, id);
        p.setValueNotifyingHost (p.convertTo0to1 (displayValue));
    }

    inline std::array<float, 12> values (KryofalAudioProcessor& processor)
    {
        std::array<float, 12> result {};

        for (size_t i = 0; i < parameterIds.size(); ++i)
            result[i] = value (processor, parameterIds[i]);

        return result;
    }

    //==============================================================================
    // What a restore may change: the twelve values, the tree object the
    // parameter state holds, and that tree's content.
    struct Snapshot
    {
        explicit Snapshot (KryofalAudioProcessor& p)
            : processor (p),
              valuesBefore (values (p)),
              treeBefore (p.parameters.state),
              contentBefore (p.parameters.state.createCopy())
        {
        }

        bool treeReplaced() const
        {
            return processor.parameters.state != treeBefore;
        }

        // Bitwise, so that a NaN or a change in the last bit counts.
        bool valuesUnchanged() const
        {
            const auto now = values (processor);
            return std::memcmp (now.data(), valuesBefore.data(), sizeof (float) * now.size()) == 0;
        }

        bool treeUnchanged() const
        {
            return ! treeReplaced() && processor.parameters.state.isEquivalentTo (contentBefore);
        }

        KryofalAudioProcessor& processor;
        std::array<float, 12> valuesBefore;
        juce::ValueTree treeBefore, contentBefore;
    };

    //==============================================================================
    // True when a value lies within its parameter's range and on its grid (start
    // plus a whole number of intervals). The float round trip between normalised
    // and display units may leave the last bits off the grid, so allow for that.
    inline bool isOnGridWithinRange (juce::RangedAudioParameter& p, float v)
    {
        if (! std::isfinite (v))
            return false;

        const auto& range = p.getNormalisableRange();

        if (v < range.start || v > range.end)
            return false;

        const auto interval = range.interval > 0.0f ? (double) range.interval : 1.0;
        const auto steps = ((double) v - (double) range.start) / interval;
        return std::abs (steps - std::round (steps)) < 1.0e-3;
    }
}
