// The saved state as a VST3 host stores it: `kryofal-host state save` asks the
// real bundle's component for its state, which is the processor's own bytes
// followed by the framework's trailer holding Bypass; `state load` hands that
// to a new instance, which must come back with every value it was saved with.

#include "StateTestSupport.h"
#include "tests/host/HostTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using namespace StateTest;

namespace
{
    const std::string privateDataMagic = "JUCEPrivateData";

    struct Setting
    {
        const char* name;    // as given to --set: an ID for the twelve, the title for Bypass
        const char* text;    // the value as the plug-in shows it
    };

    struct HostCase
    {
        const char* name;
        std::vector<Setting> settings;
        bool bypassed;
    };

    void PrintTo (const HostCase& c, std::ostream* os)
    {
        *os << c.name;
    }

    // The same values set in-process, through the parameters' own text
    // conversion, as the host sets them through the controller.
    void applySettings (KryofalAudioProcessor& processor, const std::vector<Setting>& settings)
    {
        for (auto& s : settings)
            if (auto* p = processor.parameters.getParameter (s.name))
                p->setValueNotifyingHost (p->getValueForText (s.text));
    }

    // The component's chunk, from the file in which JUCE's hosting keeps the
    // component's and the controller's states.
    std::string componentChunk (const juce::File& file)
    {
        juce::MemoryBlock fileData;
        EXPECT_TRUE (file.loadFileAsData (fileData));

        const auto document = juce::AudioProcessor::getXmlFromBinary (fileData.getData(), (int) fileData.getSize());
        EXPECT_NE (document, nullptr);

        if (document == nullptr)
            return {};

        auto* component = document->getChildByName ("IComponent");
        EXPECT_NE (component, nullptr);

        juce::MemoryBlock chunk;

        if (component != nullptr)
        {
            EXPECT_TRUE (chunk.fromBase64Encoding (component->getAllSubText()));
        }

        return toBytes (chunk);
    }

    uint64_t readLittleEndian64 (const std::string& bytes, size_t offset)
    {
        return (uint64_t) readLittleEndian32 (bytes.data(), offset)
             | ((uint64_t) readLittleEndian32 (bytes.data(), offset + 4) << 32);
    }
}

class HostStateRoundTrip : public ::testing::TestWithParam<HostCase> {};

TEST_P (HostStateRoundTrip, TheChunkHoldsTheProcessorsBytesAndBypassAndANewInstanceGetsEveryValueBack)
{
    const auto& c = GetParam();

    ScratchFolder scratch;
    const auto stateFile = scratch.getFile ("project.state");

    juce::StringArray saveArguments { "state", "save", "--plugin", getBuiltPluginPath(), "--output", stateFile.getFullPathName() };

    for (auto& s : c.settings)
        saveArguments.addArray ({ "--set", juce::String (s.name) + "=" + s.text });

    if (c.bypassed)
        saveArguments.addArray ({ "--set", "Bypass=On" });

    const auto saved = runHost (saveArguments);
    ASSERT_TRUE (saved.succeeded()) << saved.describe();

    KryofalAudioProcessor reference;
    applySettings (reference, c.settings);
    const auto processorBytes = save (reference);

    // The processor's bytes, exactly as it writes them, then the trailer:
    // 8 zero bytes, the private block, its size, "JUCEPrivateData".
    const auto chunk = componentChunk (stateFile);
    ASSERT_GT (chunk.size(), processorBytes.size() + 8 + 8 + privateDataMagic.size());
    EXPECT_EQ (chunk.substr (0, processorBytes.size()), processorBytes);
    EXPECT_EQ (chunk.substr (processorBytes.size(), 8), std::string (8, '\0'));

    const auto magicStart = chunk.size() - privateDataMagic.size();
    EXPECT_EQ (chunk.substr (magicStart), privateDataMagic);

    const auto privateStart = processorBytes.size() + 8;
    const auto privateSize = magicStart - 8 - privateStart;
    EXPECT_EQ (readLittleEndian64 (chunk, magicStart - 8), (uint64_t) privateSize);

    const auto privateData = juce::ValueTree::readFromData (chunk.data() + privateStart, privateSize);
    EXPECT_EQ (privateData.getType().toString().toStdString(), privateDataMagic);
    EXPECT_EQ (privateData.getNumProperties(), 1);
    EXPECT_EQ ((bool) privateData.getProperty ("Bypass"), c.bypassed);

    // A new instance loads it and shows every parameter at the saved value.
    const auto loaded = runHost ({ "state", "load", "--plugin", getBuiltPluginPath(), "--input", stateFile.getFullPathName(), "--print" });
    ASSERT_TRUE (loaded.succeeded()) << loaded.describe();

    const auto shown = loaded.getJson()["parameters"];
    ASSERT_EQ (shown.size(), 13);

    for (int i = 0; i < 12; ++i)
    {
        auto& p = parameter (reference, parameterIds[(size_t) i]);
        EXPECT_EQ (shown[i]["title"].toString(), p.getName (128));
        EXPECT_NEAR ((double) shown[i]["value"], (double) p.getValue(), 1.0e-6) << parameterIds[(size_t) i];
        EXPECT_EQ (shown[i]["text"].toString(), p.getCurrentValueAsText()) << parameterIds[(size_t) i];
    }

    EXPECT_EQ (shown[12]["title"].toString(), "Bypass");
    EXPECT_EQ ((double) shown[12]["value"], c.bypassed ? 1.0 : 0.0);
}

INSTANTIATE_TEST_SUITE_P (Cases, HostStateRoundTrip, ::testing::Values (
    HostCase { "Fresh", {}, false },
    HostCase { "EveryParameterChangedAndBypassed",
               { { "FREEZE", "On" }, { "THRESHOLD", "-12.5" }, { "MODE", "Threshold" }, { "DRIFT", "33.3" },
                 { "MIX", "25" }, { "GRAIN_SIZE", "123" }, { "GRAIN_COUNT", "17" }, { "LFO_RATE", "2.5" },
                 { "LFO_DEPTH", "75" }, { "LFO_SHAPE", "Triangle" }, { "REVERSE", "On" }, { "DETUNE", "12.3" } },
               true },
    HostCase { "OnlyBypassed", {}, true }),
    [] (const auto& caseInfo) { return std::string (caseInfo.param.name); });

// A project whose chunk was damaged where only the framework's trailer reads
// it: the private block claims 2^31-1 properties. The host's load returns at
// once; the processor's own bytes in front of the trailer are whole, so the
// new instance takes every setting from them, while the damaged block is
// ignored and Bypass keeps the new instance's Off.
TEST (HostStateLoad, AChunkWhosePrivateBlockClaimsMorePropertiesThanItHoldsRestoresEverySettingButBypass)
{
    ScratchFolder scratch;
    const auto stateFile = scratch.getFile ("project.state");

    const auto saved = runHost ({ "state", "save", "--plugin", getBuiltPluginPath(), "--output", stateFile.getFullPathName(),
                                  "--set", "MIX=25", "--set", "DRIFT=40", "--set", "GRAIN_COUNT=17", "--set", "REVERSE=On",
                                  "--set", "Bypass=On" });
    ASSERT_TRUE (saved.succeeded()) << saved.describe();

    auto chunk = componentChunk (stateFile);
    const auto magicStart = chunk.size() - privateDataMagic.size();
    const auto privateSize = (size_t) readLittleEndian64 (chunk, magicStart - 8);
    const auto privateStart = magicStart - 8 - privateSize;

    // The property count follows the type's terminating zero; it is written
    // as one byte of length and one of value.
    const auto countAt = privateStart + privateDataMagic.size() + 1;
    ASSERT_EQ (chunk.substr (countAt, 2), std::string ("\x01\x01"));
    chunk.replace (countAt, 2, std::string ("\x04\xff\xff\xff\x7f", 5));

    // The block is 3 bytes longer now, and so is everything before its size.
    for (size_t i = 0; i < 8; ++i)
        chunk[magicStart - 8 + 3 + i] = (char) (((uint64_t) privateSize + 3) >> (8 * i));

    // Back into the host's file, as JUCE's hosting keeps it.
    juce::MemoryBlock fileData;
    ASSERT_TRUE (stateFile.loadFileAsData (fileData));
    auto document = juce::AudioProcessor::getXmlFromBinary (fileData.getData(), (int) fileData.getSize());
    ASSERT_NE (document, nullptr);
    auto* component = document->getChildByName ("IComponent");
    ASSERT_NE (component, nullptr);
    component->deleteAllTextElements();
    component->addTextElement (juce::MemoryBlock (chunk.data(), chunk.size()).toBase64Encoding());

    juce::MemoryBlock damaged;
    juce::AudioProcessor::copyXmlToBinary (*document, damaged);
    ASSERT_TRUE (stateFile.replaceWithData (damaged.getData(), damaged.getSize()));

    const auto loaded = runHost ({ "state", "load", "--plugin", getBuiltPluginPath(), "--input", stateFile.getFullPathName(), "--print" });
    ASSERT_TRUE (loaded.succeeded()) << loaded.describe();

    KryofalAudioProcessor savedSettings;
    setValue (savedSettings, "MIX", 25.0f);
    setValue (savedSettings, "DRIFT", 40.0f);
    setValue (savedSettings, "GRAIN_COUNT", 17.0f);
    setValue (savedSettings, "REVERSE", 1.0f);

    const auto shown = loaded.getJson()["parameters"];
    ASSERT_EQ (shown.size(), 13);

    for (int i = 0; i < 12; ++i)
        EXPECT_EQ (shown[i]["text"].toString(), parameter (savedSettings, parameterIds[(size_t) i]).getCurrentValueAsText()) << parameterIds[(size_t) i];

    EXPECT_EQ ((double) shown[12]["value"], 0.0) << "Bypass";
}
