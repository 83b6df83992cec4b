#include "Vst3Text.h"

namespace Vst3Text
{
    juce::String fromUtf16 (const Steinberg::char16* text, size_t capacity)
    {
        juce::String result;

        // The loop ends at the terminator or at capacity, so an array filled to its end is not
        // read past.
        for (size_t i = 0; i < capacity && text[i] != 0; ++i)
        {
            auto unit = (juce::juce_wchar) (Steinberg::uint16) text[i];

            // Surrogate pairs carry the code points above the Basic Multilingual Plane.
            if (unit >= 0xd800 && unit < 0xdc00 && i + 1 < capacity)
            {
                const auto low = (juce::juce_wchar) (Steinberg::uint16) text[i + 1];

                if (low >= 0xdc00 && low < 0xe000)
                {
                    unit = 0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00);
                    ++i;
                }
            }

            result += juce::String::charToString (unit);
        }

        return result;
    }

    juce::String fromAscii (const Steinberg::char8* text, size_t capacity)
    {
        size_t length = 0;

        while (length < capacity && text[length] != 0)
            ++length;

        // The bytes are decoded as UTF-8.
        return juce::String::fromUTF8 (text, (int) length);
    }

    juce::String classIdBytes (const Steinberg::TUID classId)
    {
        // A group size of 0 puts no separators between the hex digits.
        return juce::String::toHexString (classId, (int) sizeof (Steinberg::TUID), 0).toUpperCase();
    }

    juce::StringArray classIdWords (const Steinberg::TUID classId)
    {
        const auto id = Steinberg::FUID::fromTUID (classId);
        juce::StringArray words;

        for (auto word : { id.getLong1(), id.getLong2(), id.getLong3(), id.getLong4() })
            words.add (juce::String::toHexString ((juce::int64) word).paddedLeft ('0', 8).toUpperCase());

        return words;
    }
}
