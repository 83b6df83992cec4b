#pragma once

#include "Vst3Interfaces.h"

//==============================================================================
/** Turns the VST3 SDK's strings and class IDs into text a host can show. */
namespace Vst3Text
{
    /** A UTF-16 string of the SDK (String128 and the like), up to its terminator
        or the end of its array, whichever comes first.
    */
    juce::String fromUtf16 (const Steinberg::char16* text, size_t capacity);

    /** An 8-bit string of the SDK's structures, which may fill its array. */
    juce::String fromAscii (const Steinberg::char8* text, size_t capacity);

    /** The 16 bytes of a class ID in the order the SDK holds them on this
        platform, as 32 upper-case hex digits.
    */
    juce::String classIdBytes (const Steinberg::TUID classId);

    /** The class ID as the SDK's four 32-bit words, each as 8 hex digits. */
    juce::StringArray classIdWords (const Steinberg::TUID classId);

    template <size_t capacity>
    juce::String fromUtf16 (const Steinberg::char16 (&text)[capacity])   { return fromUtf16 (text, capacity); }

    template <size_t capacity>
    juce::String fromAscii (const Steinberg::char8 (&text)[capacity])    { return fromAscii (text, capacity); }
}
