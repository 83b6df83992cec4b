/*
 * Checks how KryofalAudioProcessor's state restore accepts or rejects stored bytes, and what it
 * then does to the parameter tree. The parameterised StateRestoreRules suite builds each input
 * with the small XML builders below. It moves every parameter off its default, saves, takes a
 * Snapshot and restores. It then expects either nothing to have moved, or the tree replaced with
 * only the listed values changed and every value on its parameter's grid. RootTagLetters and the
 * StateRestoreTree tests check what a later save writes back: the root tag's letters, the entry
 * order, unknown entries and untouched value texts.
 */
#include "StateTestSupport.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

using namespace StateTest;

namespace
{
    // One PARAM element to write into a document.
    struct Entry
    {
        const char* id;
        const char* value;   // nullptr: the entry has no "value" attribute
    };

    // Builds a self-closing PARAM element, e.g. { "MIX", "12.5" } gives <PARAM id="MIX"
    // value="12.5"/>. Nothing is escaped, so ids and values must not contain quotes, ampersands or
    // angle brackets.
    std::string entryXml (const Entry& e)
    {
        std::string xml = "<PARAM id=\"" + std::string (e.id) + "\"";

        // Leaving the attribute out is what the MissingValue rows rely on to reach the parameter's
        // default.
        if (e.value != nullptr)
            xml += " value=\"" + std::string (e.value) + "\"";

        return xml + "/>";
    }

    // The root tag goes in verbatim, which lets rows build misspelt, namespaced or differently
    // cased roots, and the entries keep the given order.
    std::string document (const std::string& rootTag, const std::vector<Entry>& entries)
    {
        std::string xml = std::string (xmlHeader) + "<" + rootTag + ">";

        for (auto& e : entries)
            xml += entryXml (e);

        return xml + "</" + rootTag + ">";
    }

    // Uses the root name the processor writes itself, with the exact capitals.
    std::string parametersWith (const std::vector<Entry>& entries)
    {
        return document ("Parameters", entries);
    }

    // Shortens the bytes to size to imitate a truncated state; a size above the length would
    // instead pad with zero bytes.
    std::string cut (std::string bytes, size_t size)
    {
        bytes.resize (size);
        return bytes;
    }

    // Writes count entries with ids RETIRED_0 to RETIRED_<count-1> and then one MIX entry, so the
    // root holds count + 1 children: 201 for the accepted row and 301 for the one that must be
    // refused.
    std::string unknownEntries (int count)
    {
        std::string xml = std::string (xmlHeader) + "<Parameters>";

        for (int i = 0; i < count; ++i)
            xml += "<PARAM id=\"RETIRED_" + std::to_string (i) + "\" value=\"1\"/>";

        return xml + "<PARAM id=\"MIX\" value=\"12.5\"/></Parameters>";
    }

    // Wraps the MIX entry in depth Group elements, so it is never a direct child of the root; the
    // accepted depth-50 row expects MIX to stay unchanged.
    std::string nested (int depth)
    {
        std::string xml = std::string (xmlHeader) + "<Parameters>";

        for (int i = 0; i < depth; ++i)
            xml += "<Group>";

        xml += "<PARAM id=\"MIX\" value=\"12.5\"/>";

        for (int i = 0; i < depth; ++i)
            xml += "</Group>";

        return xml + "</Parameters>";
    }

    // The values an instance holds before each case: every one away from its
    // default, so that "unchanged", "default" and "restored" all differ.
    const std::vector<std::pair<const char*, float>> previousValues {
        { "FREEZE", 1.0f }, { "THRESHOLD", -23.7f }, { "MODE", 1.0f }, { "DRIFT", 12.3f },
        { "MIX", 64.5f }, { "GRAIN_SIZE", 137.0f }, { "GRAIN_COUNT", 17.0f }, { "LFO_RATE", 3.21f },
        { "LFO_DEPTH", 0.1f }, { "LFO_SHAPE", 2.0f }, { "REVERSE", 1.0f }, { "DETUNE", 49.9f } };

    // Applies previousValues in order through setValue, leaving the tree to be filled by the save
    // that follows.
    void setPreviousValues (KryofalAudioProcessor& processor)
    {
        for (auto& [id, v] : previousValues)
            setValue (processor, id, v);
    }

    // All twelve parameters in alphabetical id order, each with a value that differs from
    // previousValues. The truncation rows cut it at chosen offsets, and the magic row swaps its
    // first four bytes.
    const std::string fullState = frame (parametersWith ({ { "DETUNE", "7.5" }, { "DRIFT", "33.3" }, { "FREEZE", "0.0" },
                                                           { "GRAIN_COUNT", "4.0" }, { "GRAIN_SIZE", "900.0" },
                                                           { "LFO_DEPTH", "75.0" }, { "LFO_RATE", "0.25" },
                                                           { "LFO_SHAPE", "1.0" }, { "MIX", "25.0" }, { "MODE", "0.0" },
                                                           { "REVERSE", "0.0" }, { "THRESHOLD", "-6.0" } }));

    // The floats that fullState's texts should read back as, in the same order.
    const std::vector<std::pair<const char*, float>> fullStateValues {
        { "DETUNE", 7.5f }, { "DRIFT", 33.3f }, { "FREEZE", 0.0f }, { "GRAIN_COUNT", 4.0f }, { "GRAIN_SIZE", 900.0f },
        { "LFO_DEPTH", 75.0f }, { "LFO_RATE", 0.25f }, { "LFO_SHAPE", 1.0f }, { "MIX", 25.0f }, { "MODE", 0.0f },
        { "REVERSE", 0.0f }, { "THRESHOLD", -6.0f } };
}

//==============================================================================
// One restore: the bytes handed over, whether they replace the tree, and the
// values that then differ from previousValues (all others must not move).
struct RestoreCase
{
    // Also the generated test name, so it must be a valid identifier and unique among the rows.
    const char* name;
    std::string bytes;
    // When false, the restore must leave both the values and the tree as the Snapshot saw them.
    bool applied;
    // Ids missing here must keep their previousValues entry. If an id appeared twice, the later
    // pair would win in the lookup loop.
    std::vector<std::pair<const char*, float>> changedValues;
};

// Makes gtest print a case by its name rather than dumping the raw bytes, which may hold zero
// bytes or bytes that are not UTF-8.
void PrintTo (const RestoreCase& c, std::ostream* os)
{
    *os << c.name;
}

class StateRestoreRules : public ::testing::TestWithParam<RestoreCase> {};

// Every row starts from a fresh processor, so no restore can leak into the next case.
TEST_P (StateRestoreRules, AppliesOrIgnoresAsARestoreMust)
{
    const auto& c = GetParam();

    KryofalAudioProcessor processor;
    setPreviousValues (processor);
    save (processor);   // flushes the values into the tree, as the framework's timer would

    // Taken after the save, so the comparison sees the flushed tree rather than one still missing
    // the set values.
    const Snapshot before (processor);
    restore (processor, c.bytes);

    // A refused restore must leave no trace: no value moves and the tree is the very same one.
    if (! c.applied)
    {
        EXPECT_TRUE (before.valuesUnchanged());
        EXPECT_TRUE (before.treeUnchanged());
        return;
    }

    // An accepted restore must install a new tree, even when no value changes, as in the EmptyRoot
    // row.
    EXPECT_TRUE (before.treeReplaced());

    for (auto& [id, previous] : previousValues)
    {
        // Starts from the value the instance held and overrides it only when the row lists the id.
        auto expected = previous;

        // juce::String compares the text, not the pointers, since the two ids come from different
        // literals.
        for (auto& [changedId, changedValue] : c.changedValues)
            if (juce::String (changedId) == id)
                expected = changedValue;

        // The tolerance absorbs float rounding of grid values, e.g. THRESHOLD -12.34 must come out
        // as -12.3 and -12.36 as -12.4, and GRAIN_SIZE 123.6 as 124.
        EXPECT_NEAR (value (processor, id), expected, 1.0e-5f) << id;
        // Also covers values that were only clamped, e.g. GRAIN_COUNT 40 ends at 32, and THRESHOLD
        // -100 at -60.
        EXPECT_TRUE (isOnGridWithinRange (parameter (processor, id), value (processor, id))) << id;
    }
}

// Each row: a stored state as a host might hand it over, intact, damaged or
// written by something else.
INSTANTIATE_TEST_SUITE_P (Cases, StateRestoreRules, ::testing::Values (
    RestoreCase { "NoBytes", "", false, {} },
    RestoreCase { "OneByte", "V", false, {} },
    RestoreCase { "EightBytes", cut (fullState, 8), false, {} },
    RestoreCase { "NineBytesOfAnEmptyText", frame (""), false, {} },
    RestoreCase { "WrongMagic", "VC3!" + fullState.substr (4), false, {} },
    RestoreCase { "LengthZero", frameWithLength (parametersWith ({ { "MIX", "1" } }), 0), false, {} },
    RestoreCase { "LengthWithTopBitSet", frameWithLength (parametersWith ({ { "MIX", "1" } }), 0x80000100u), false, {} },
    RestoreCase { "LengthMinusOne", frameWithLength (parametersWith ({ { "MIX", "1" } }), 0xffffffffu), false, {} },
    RestoreCase { "TextThatIsNotXml", frame ("Kryofal"), false, {} },
    RestoreCase { "CutShortInsideItsXml", cut (fullState, fullState.size() / 2), false, {} },
    RestoreCase { "CutShortInsideAnEndTag", cut (fullState, fullState.find ("</Parameters>") + 5), false, {} },
    RestoreCase { "CutShortInsideTheRootsStartTag", frame (std::string (xmlHeader) + "<Parameters"), false, {} },
    RestoreCase { "CutShortBeforeTheRootsLastCharacter", cut (fullState, fullState.size() - 2), false, {} },
    RestoreCase { "WhitespaceAndACommentAfterTheRoot", frame (parametersWith ({ { "MIX", "12.5" } }) + " <!-- saved -->\n"),
                  true, { { "MIX", 12.5f } } },
    RestoreCase { "LengthShorterThanItsXml", frameWithLength (parametersWith ({ { "MIX", "1" } }), 60), false, {} },
    RestoreCase { "LengthBeyondTheDataWithCompleteXml",
                  frameWithLength (parametersWith ({ { "MIX", "12.5" } }), 100000), true, { { "MIX", 12.5f } } },
    RestoreCase { "LengthBeyondTheDataAndNoZeroByte",
                  cut (frameWithLength (parametersWith ({ { "MIX", "12.5" } }), 100000),
                       frame (parametersWith ({ { "MIX", "12.5" } })).size() - 1),
                  true, { { "MIX", 12.5f } } },
    RestoreCase { "TextEndsAtAZeroByteWithinTheLength",
                  frame (parametersWith ({ { "MIX", "12.5" } }) + std::string (1, '\0') + "<Parameters>"),
                  true, { { "MIX", 12.5f } } },
    RestoreCase { "EveryParameterStored", fullState, true, fullStateValues },
    RestoreCase { "RootTagOfAnotherName", frame (document ("Parametres", { { "MIX", "12.5" } })), false, {} },
    RestoreCase { "RootTagWithANamespace", frame (document ("x:Parameters", { { "MIX", "12.5" } })), false, {} },
    RestoreCase { "RootTagInLowerCase", frame (document ("parameters", { { "MIX", "12.5" } })), true, { { "MIX", 12.5f } } },
    RestoreCase { "RootTagInUpperCase", frame (document ("PARAMETERS", { { "MIX", "12.5" } })), true, { { "MIX", 12.5f } } },
    RestoreCase { "EmptyRoot", frame (std::string (xmlHeader) + "<Parameters/>"), true, {} },
    RestoreCase { "NoDeclaration", frame ("<Parameters><PARAM id=\"MIX\" value=\"12.5\"/></Parameters>"), true, { { "MIX", 12.5f } } },
    RestoreCase { "IdInOtherLetterCase", frame (parametersWith ({ { "mix", "12.5" } })), true, {} },
    RestoreCase { "IdNamingNoParameter", frame (parametersWith ({ { "WET", "12.5" } })), true, {} },
    RestoreCase { "EntryWithoutId", frame (std::string (xmlHeader) + "<Parameters><PARAM value=\"12.5\"/></Parameters>"), true, {} },
    RestoreCase { "EntryOfAnotherTag", frame (std::string (xmlHeader) + "<Parameters><Knob id=\"MIX\" value=\"12.5\"/></Parameters>"),
                  true, { { "MIX", 12.5f } } },
    RestoreCase { "MissingValueGivesTheDefault", frame (parametersWith ({ { "MIX", nullptr } })), true, { { "MIX", 100.0f } } },
    RestoreCase { "MissingValueOfASkewedParameter", frame (parametersWith ({ { "LFO_RATE", nullptr } })), true, { { "LFO_RATE", 0.5f } } },
    RestoreCase { "CountAboveItsRange", frame (parametersWith ({ { "GRAIN_COUNT", "40" } })), true, { { "GRAIN_COUNT", 32.0f } } },
    RestoreCase { "ThresholdBelowItsRange", frame (parametersWith ({ { "THRESHOLD", "-100" } })), true, { { "THRESHOLD", -60.0f } } },
    RestoreCase { "ThresholdBetweenStepsRoundsDown", frame (parametersWith ({ { "THRESHOLD", "-12.34" } })), true, { { "THRESHOLD", -12.3f } } },
    RestoreCase { "ThresholdBetweenStepsRoundsUp", frame (parametersWith ({ { "THRESHOLD", "-12.36" } })), true, { { "THRESHOLD", -12.4f } } },
    RestoreCase { "GrainSizeBetweenWholeMilliseconds", frame (parametersWith ({ { "GRAIN_SIZE", "123.6" } })), true, { { "GRAIN_SIZE", 124.0f } } },
    RestoreCase { "LfoRateBelowItsRange", frame (parametersWith ({ { "LFO_RATE", "0" } })), true, { { "LFO_RATE", 0.01f } } },
    RestoreCase { "ChoiceBetweenIndices", frame (parametersWith ({ { "LFO_SHAPE", "0.6" } })), true, { { "LFO_SHAPE", 1.0f } } },
    RestoreCase { "SwitchBelowOneHalf", frame (parametersWith ({ { "REVERSE", "0.3" } })), true, { { "REVERSE", 0.0f } } },
    RestoreCase { "CountWithAFraction", frame (parametersWith ({ { "GRAIN_COUNT", "5.5" } })), true, { { "GRAIN_COUNT", 6.0f } } },
    RestoreCase { "TextThatReadsAsZero", frame (parametersWith ({ { "MIX", "loud" } })), true, { { "MIX", 0.0f } } },
    RestoreCase { "LaterDuplicateWins", frame (parametersWith ({ { "MIX", "10" }, { "MIX", "20" } })), true, { { "MIX", 20.0f } } },
    RestoreCase { "NotANumberGivesTheDefault", frame (parametersWith ({ { "MIX", "nan" }, { "DETUNE", "-NaN" } })), true,
                  { { "MIX", 100.0f }, { "DETUNE", 5.0f } } },
    RestoreCase { "InfinityIsLimitedToTheRange", frame (parametersWith ({ { "MIX", "inf" }, { "DRIFT", "-inf" } })), true,
                  { { "MIX", 100.0f }, { "DRIFT", 0.0f } } },
    RestoreCase { "ExponentTooLongToReadGivesTheDefault", frame (parametersWith ({ { "MIX", "1e99999999999" }, { "DRIFT", "-2E+0000012345678901" },
                                                                     { "DETUNE", "3e-99999999999" } })),
                  true, { { "MIX", 100.0f }, { "DRIFT", 0.0f }, { "DETUNE", 5.0f } } },
    RestoreCase { "AnAttributeGivenTwice", frame (std::string (xmlHeader) + "<Parameters><PARAM id=\"MIX\" value=\"12.5\" value=\"30\"/></Parameters>"),
                  false, {} },
    RestoreCase { "AnAttributeGivenPlainlyAndAsBase64",
                  frame (std::string (xmlHeader) + "<Parameters><PARAM id=\"MIX\" value=\"12.5\" base64:value=\"4.AAAAAA\"/></Parameters>"),
                  false, {} },
    RestoreCase { "AProcessingInstructionAmongTheEntries",
                  frame (std::string (xmlHeader) + "<Parameters><?note x?>text<PARAM id=\"MIX\" value=\"12.5\"/></Parameters>"), false, {} },
    RestoreCase { "NestedUnknownEntries", frame (nested (50)), true, {} },
    RestoreCase { "NestedTooDeep", frame (nested (5000)), false, {} },
    RestoreCase { "TwoHundredUnknownEntries", frame (unknownEntries (200)), true, { { "MIX", 12.5f } } },
    RestoreCase { "MoreTagsThanARestoreTakes", frame (unknownEntries (300)), false, {} },
    RestoreCase { "DocumentTypeDeclared",
                  frame ("<?xml version=\"1.0\"?><!DOCTYPE Parameters [<!ENTITY e \"xx;&yy\">]>"
                         "<Parameters><PARAM id=\"MIX\" value=\"12.5\" note=\"&e;\"/></Parameters>"),
                  false, {} },
    RestoreCase { "ValidUtf8InAnUnknownAttribute",
                  frame (std::string (xmlHeader) + "<Parameters><PARAM id=\"MIX\" value=\"12.5\" note=\"Gr\xc3\xbc\xc3\x9f" "e \xe2\x9c\x93\"/></Parameters>"),
                  true, { { "MIX", 12.5f } } },
    RestoreCase { "TextThatIsNotUtf8",
                  frame (std::string (xmlHeader) + "<Parameters><PARAM id=\"MIX\" value=\"12.5\" note=\"Gr\xfc\xdf" "e\"/></Parameters>"),
                  false, {} },
    RestoreCase { "TextEndingInsideACharacter",
                  frame (std::string (xmlHeader) + "<Parameters><PARAM id=\"MIX\" value=\"12.5\"/></Parameters\xf0"),
                  false, {} }),
    [] (const auto& caseInfo) { return std::string (caseInfo.param.name); });

//==============================================================================
class RootTagLetters : public ::testing::TestWithParam<const char*> {};

// A root tag matching "Parameters" in any letter case is accepted, and the tree keeps the spelling
// it was given.
TEST_P (RootTagLetters, AreKeptAsStoredByTheNextSave)
{
    const std::string tag = GetParam();

    KryofalAudioProcessor processor;
    // Only MIX is stored, so the other parameters keep their defaults.
    restore (processor, frame (document (tag, { { "MIX", "12.5" } })));

    // The tree's type is the tag exactly as stored, not the processor's own spelling.
    EXPECT_EQ (processor.parameters.state.getType().toString(), juce::String (tag));
    const auto text = textOf (save (processor));
    // Right after the header, the saved text must open with "<" + tag + ">", e.g. "<pArAmEtErS>"
    // is 12 characters for a 10-letter tag, so the root carries no attributes.
    EXPECT_EQ (text.substr (std::string (xmlHeader).size(), tag.size() + 2), "<" + tag + ">");
    // The last tag.size() + 3 characters must be the end tag, so nothing may follow it, not even a
    // newline.
    EXPECT_EQ (text.substr (text.size() - tag.size() - 3), "</" + tag + ">");

    // A later restore compares with the tag as stored, again ignoring case.
    restore (processor, frame (parametersWith ({ { "MIX", "25" } })));
    // 25 is exactly representable, so exact equality is safe here.
    EXPECT_EQ (value (processor, "MIX"), 25.0f);
}

INSTANTIATE_TEST_SUITE_P (Cases, RootTagLetters, ::testing::Values ("parameters", "PARAMETERS", "pArAmEtErS"));

//==============================================================================
TEST (StateRestoreTree, EntriesKeepTheirStoredOrderAndMissingOnesFollowAtTheEnd)
{
    // Only DRIFT is moved; the restore below stores every parameter except DRIFT.
    KryofalAudioProcessor processor;
    setValue (processor, "DRIFT", 12.3f);

    // Stored out of alphabetical order so that any re-sorting would show.
    restore (processor, frame (parametersWith ({ { "THRESHOLD", "-6.0" }, { "MIX", "25.0" }, { "DETUNE", "7.5" },
                                                 { "FREEZE", "1.0" }, { "GRAIN_COUNT", "4.0" }, { "GRAIN_SIZE", "900.0" },
                                                 { "LFO_DEPTH", "75.0" }, { "LFO_RATE", "0.25" }, { "LFO_SHAPE", "1.0" },
                                                 { "MODE", "1.0" }, { "REVERSE", "1.0" } })));

    // An entry the restore lacks keeps the value the instance held, and does not go back to its
    // default.
    EXPECT_NEAR (value (processor, "DRIFT"), 12.3f, 1.0e-5f);

    const auto& tree = processor.parameters.state;
    // Eleven stored entries plus one entry added for the missing DRIFT.
    ASSERT_EQ (tree.getNumChildren(), 12);

    // Stored order first, then the missing id at the end.
    const char* expectedOrder[] = { "THRESHOLD", "MIX", "DETUNE", "FREEZE", "GRAIN_COUNT", "GRAIN_SIZE",
                                    "LFO_DEPTH", "LFO_RATE", "LFO_SHAPE", "MODE", "REVERSE", "DRIFT" };

    for (int i = 0; i < 12; ++i)
        EXPECT_EQ (tree.getChild (i).getProperty ("id").toString(), juce::String (expectedOrder[i])) << i;

    // The added DRIFT entry is written last, with the float 12.3 read as a double and printed to
    // that many digits.
    EXPECT_NE (textOf (save (processor)).find ("<PARAM id=\"DRIFT\" value=\"12.30000019073486\"/></Parameters>"),
               std::string::npos);
}

TEST (StateRestoreTree, UnknownEntriesAndUnchangedValueTextsSurviveASaveAndRestore)
{
    // Mixes a known entry with an extra attribute, an unknown PARAM, an element of another tag
    // with escaped text and a child, and a lower-case id that names no parameter.
    const auto stored = std::string (xmlHeader)
                      + "<Parameters>"
                        "<PARAM id=\"MIX\" value=\"64.50\" colour=\"blue\"/>"
                        "<PARAM id=\"RETIRED_KNOB\" value=\"3\"/>"
                        "<Note text=\"kept &amp; escaped\"><Inner/></Note>"
                        "<PARAM id=\"mix\" value=\"1\"/>"
                        "</Parameters>";

    KryofalAudioProcessor first;
    restore (first, frame (stored));
    // The text "64.50" reads as exactly 64.5.
    ASSERT_EQ (value (first, "MIX"), 64.5f);

    const auto firstText = textOf (save (first));
    const auto kept = "<PARAM id=\"MIX\" value=\"64.50\" colour=\"blue\"/>"
                      "<PARAM id=\"RETIRED_KNOB\" value=\"3\"/>"
                      "<Note text=\"kept &amp; escaped\"><Inner/></Note>"
                      "<PARAM id=\"mix\" value=\"1\"/>";
    // 12 is the length of "<Parameters>". The stored children must come back byte for byte, in
    // order, including the "64.50" text, the colour attribute and the escaped ampersand.
    EXPECT_EQ (firstText.substr (std::string (xmlHeader).size(), 12 + std::strlen (kept)), std::string ("<Parameters>") + kept);

    KryofalAudioProcessor second;
    restore (second, frame (firstText));
    // A second round trip through a fresh processor must give identical text, so nothing drifts
    // from one save to the next.
    EXPECT_EQ (textOf (save (second)), firstText);

    // Once the value moves, the next save writes it in the processor's own form.
    setValue (second, "MIX", 30.0f);
    // The moved value is rewritten as "30.0" while its extra colour attribute stays.
    EXPECT_NE (textOf (save (second)).find ("<PARAM id=\"MIX\" value=\"30.0\" colour=\"blue\"/>"), std::string::npos);
}
