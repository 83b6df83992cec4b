#include "PluginProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

// The saved state is the parameter tree as one line of XML in the framework's
// binary wrapper ("VC2!", length, text, zero byte). Nothing of the engine is
// stored: a project recalls the twelve parameters and nothing else.
//
// A host hands back whatever its project file holds, so a restore must
// survive any bytes. The framework's reader does not: some texts make it read
// past their end, recurse until the stack runs out, loop forever or overflow
// its integer arithmetic. Those few texts are ignored, or their values read
// as missing, before the framework sees them. None of them is ever written by
// getStateInformation.

namespace
{
    // Far more tags than a state we write holds (fifteen '<': the declaration,
    // the root's two tags and twelve entries), and few enough that parsing,
    // converting and freeing the tree, which recurse once per level of nesting
    // at a few hundred bytes of stack each, stay well within a host's thread.
    constexpr int maxMarkupTags = 256;

    // The bytes the framework's reader takes as text: from offset 8, the
    // smaller of the length field and the data present, ending at a zero byte.
    // Empty when the header alone gets the state ignored.
    std::pair<const juce::uint8*, size_t> storedText (const void* data, int sizeInBytes)
    {
        if (data == nullptr || sizeInBytes <= 8)
            return {};

        const auto length = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));

        if (length <= 0)
            return {};

        auto* text = static_cast<const juce::uint8*> (data) + 8;
        const auto available = (size_t) juce::jmin (length, sizeInBytes - 8);
        return { text, (size_t) (std::find (text, text + available, 0) - text) };
    }

    // The framework's reader steps over a multi-byte character by its leading
    // byte alone and decodes a stray continuation byte as an ASCII character
    // ("\xbc" as '<'). Only when every character is whole, in its shortest
    // form, does it see the text as written and stop at the text's end.
    bool hasWholeCharacters (const juce::uint8* text, size_t size)
    {
        for (size_t i = 0; i < size;)
        {
            const auto lead = text[i++];

            if (lead < 0x80)
                continue;

            if (lead < 0xc2)
                return false;

            const size_t continuations = lead < 0xe0 ? 1 : (lead < 0xf0 ? 2 : 3);

            if (size - i < continuations)
                return false;

            for (size_t n = 0; n < continuations; ++n)
                if ((text[i + n] & 0xc0) != 0x80)
                    return false;

            if ((lead == 0xe0 && text[i] < 0xa0) || (lead == 0xf0 && text[i] < 0x90))
                return false;

            i += continuations;
        }

        return true;
    }

    bool contains (const juce::uint8* text, size_t size, const char* pattern)
    {
        const auto* end = text + size;
        const auto* patternBytes = reinterpret_cast<const juce::uint8*> (pattern);
        return std::search (text, end, patternBytes, patternBytes + std::strlen (pattern)) != end;
    }

    // Whether the framework's parser can read this text safely and tell a
    // whole document from a part of one. It takes an unfinished start tag at
    // the end of the text for an empty element, and an unfinished end tag for
    // the end of every open element, so a state cut short would be applied up
    // to the cut; such a text never ends with '>'. It expands the entities of
    // a document type declaration without limit, and sometimes without end; it
    // loops forever on a processing instruction followed by text; and it
    // recurses once per nested element, so the count of '<' is kept to what a
    // stack can take. None of this touches a state we write, which holds only
    // the XML declaration at its start, the root and twelve entries, and ends
    // with '>'.
    bool isSafeToParse (const void* data, int sizeInBytes)
    {
        const auto [text, size] = storedText (data, sizeInBytes);

        if (text == nullptr)
            return true;   // the framework ignores it on its header alone

        if (! hasWholeCharacters (text, size))
            return false;

        auto end = size;

        while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\r' || text[end - 1] == '\n'))
            --end;

        if (end == 0 || text[end - 1] != '>')
            return false;

        if (contains (text, size, "<!DOCTYPE"))
            return false;

        // Any processing instruction but the XML declaration at the start.
        if (size > 1 && contains (text + 1, size - 1, "<?"))
            return false;

        return std::count (text, text + size, (juce::uint8) '<') <= maxMarkupTags;
    }

    // The framework's parser keeps every attribute of an element, even one
    // given twice (or once plainly and once as "base64:"); the tree then reads
    // the first and saves the last, so a value would change with the next save
    // and restore. Well-formed XML names each attribute once per element.
    bool hasRepeatedProperties (const juce::ValueTree& tree)
    {
        std::vector<const void*> names;

        for (int i = 0; i < tree.getNumProperties(); ++i)
            names.push_back (tree.getPropertyName (i).getCharPointer().getAddress());

        std::sort (names.begin(), names.end());

        if (std::adjacent_find (names.begin(), names.end()) != names.end())
            return true;

        for (const auto& child : tree)
            if (hasRepeatedProperties (child))
                return true;

        return false;
    }

    //==============================================================================
    // The framework's number reader keeps the exponent, and the count of digits
    // beyond the 18 it uses, in an int. Mirrors its arithmetic in 64 bits to
    // tell whether that int would overflow.
    bool overflowsNumberReader (const juce::String& text)
    {
        constexpr juce::int64 intMax = std::numeric_limits<int>::max();
        constexpr int significantDigits = 18;

        auto t = text.getCharPointer().findEndOfWhitespace();

        if (*t == '-' || *t == '+')
            ++t;

        juce::int64 significant = 0, dropped = 0;
        bool leadingZeros = false, pointFound = false;

        for (;;)
        {
            if (t.isDigit())
            {
                const auto digit = (juce::int64) t.getAndAdvance() - '0';

                if (pointFound)
                    significant = std::min<juce::int64> (significant + 1, significantDigits);
                else if (significant >= significantDigits)
                    ++dropped;
                else if (significant == 0 && digit == 0)
                    leadingZeros = true;
                else
                    ++significant;
            }
            else if (! pointFound && *t == '.')
            {
                ++t;
                pointFound = true;
            }
            else
            {
                break;
            }
        }

        if (dropped > intMax)
            return true;

        if ((! leadingZeros && significant == 0) || (*t != 'e' && *t != 'E'))
            return false;

        ++t;
        const auto negative = *t == '-';

        if (*t == '-' || *t == '+')
            ++t;

        juce::int64 exponent = 0;

        while (t.isDigit())
        {
            const auto digit = (juce::int64) t.getAndAdvance() - '0';

            if (digit != 0 || exponent != 0)
                exponent = exponent * 10 + digit;

            if (exponent > intMax)
                return true;
        }

        const auto total = dropped + (negative ? -exponent : exponent);
        return total > intMax || total < -intMax - 1;
    }

    // A value the parameters cannot take, "nan" or a number whose exponent
    // overflows the reader, counts as a missing value: the parameter gets its
    // default, as for an entry without "value".
    void forgetUnreadableValues (juce::ValueTree& newState, juce::AudioProcessorValueTreeState& parameters)
    {
        static const juce::Identifier idProperty ("id"), valueProperty ("value");

        for (auto child : newState)
        {
            if (parameters.getParameter (child.getProperty (idProperty).toString()) == nullptr)
                continue;

            const auto& stored = child.getProperty (valueProperty);

            if (stored.isString() && (overflowsNumberReader (stored.toString()) || std::isnan ((double) stored)))
                child.removeProperty (valueProperty, nullptr);
        }
    }

    // A parameter the stored state does not name keeps its current value. The
    // framework would add an entry without a value for it and so reset it to
    // its default; an entry holding the current value makes it keep that.
    void addEntriesForUnnamedParameters (juce::ValueTree& newState, juce::AudioProcessor& processor,
                                         juce::AudioProcessorValueTreeState& parameters)
    {
        static const juce::Identifier entryType ("PARAM"), idProperty ("id"), valueProperty ("value");

        juce::StringArray named, unnamed;

        for (const auto& child : newState)
            named.add (child.getProperty (idProperty).toString());

        for (auto* p : processor.getParameters())
            if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p))
                if (! named.contains (withId->paramID))
                    unnamed.add (withId->paramID);

        // In the order in which the framework appends them: by ID.
        unnamed.sort (false);

        for (auto& id : unnamed)
        {
            juce::ValueTree entry (entryType);
            entry.setProperty (idProperty, id, nullptr);
            entry.setProperty (valueProperty, parameters.getRawParameterValue (id)->load(), nullptr);
            newState.appendChild (entry, nullptr);
        }
    }

    //==============================================================================
    // A host sees the normalised value each parameter reports, and the VST3
    // controller takes all of them afresh once a state is loaded. The on/off
    // parameters report a host's normalised value as it was written (0.16
    // reads as Off yet reports 0.16), and replaceState leaves a parameter alone
    // when its value in its own units stays the same, so a host that had
    // written such a value would go on seeing it after the restore. Each
    // parameter is therefore made to report exactly its restored value.
    void reportRestoredValues (juce::AudioProcessor& processor, juce::AudioProcessorValueTreeState& parameters)
    {
        for (auto* p : processor.getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);

            if (ranged == nullptr)
                continue;

            if (auto* restored = parameters.getRawParameterValue (ranged->paramID))
            {
                const auto normalised = ranged->convertTo0to1 (restored->load());

                if (! juce::exactlyEqual (ranged->getValue(), normalised))
                    ranged->setValueNotifyingHost (normalised);
            }
        }
    }
}

//==============================================================================
void KryofalAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = parameters.copyState();
    std::unique_ptr<juce::XmlElement> xml (state.createXml());
    copyXmlToBinary (*xml, destData);
}

void KryofalAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (! isSafeToParse (data, sizeInBytes))
        return;

    std::unique_ptr<juce::XmlElement> xml (getXmlFromBinary (data, sizeInBytes));

    if (xml == nullptr || ! xml->hasTagName (parameters.state.getType()))
        return;

    auto newState = juce::ValueTree::fromXml (*xml);

    if (hasRepeatedProperties (newState))
        return;

    forgetUnreadableValues (newState, parameters);
    addEntriesForUnnamedParameters (newState, *this, parameters);
    parameters.replaceState (newState);
    reportRestoredValues (*this, parameters);
}
