// What a VST3 host sees of the real bundle: the factory, its classes, the
// component's buses, sample sizes, latency, tail and process-context needs,
// the thirteen parameters with their host IDs and defaults, and the programs.
// Read through `kryofal-host info`, which asks the module itself.

#include "HostTestSupport.h"

// The SDK header that defines TUID and INLINE_UID is compiled with these warnings silenced, so
// that only this test's own code is held to the project's warning flags.
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wshadow", "-Wnon-virtual-dtor", "-Wextra-semi")
#include <pluginterfaces/base/funknown.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

#include <gtest/gtest.h>

namespace
{
    // Runs `kryofal-host info` once per test process and caches its JSON, because the
    // function-local static is initialised only on the first call. Only the first test to call
    // this reports a failed run; later tests read the same cached value without that failure being
    // raised again.
    const juce::var& getInfo()
    {
        static const juce::var info = []
        {
            const auto run = runHost ({ "info", "--plugin", getBuiltPluginPath() });
            EXPECT_TRUE (run.succeeded()) << run.describe();
            return run.getJson();
        }();

        return info;
    }

    // Gives an empty list when the var is not an array, since getArray then returns nullptr and
    // the loop is skipped.
    juce::StringArray toStrings (const juce::var& array)
    {
        juce::StringArray strings;

        if (auto* items = array.getArray())
            for (auto& item : *items)
                strings.add (item.toString());

        return strings;
    }

    /** The 16 bytes of a class ID as the SDK lays them out on this platform,
        built from the four words by the SDK's own macro.
    */
    juce::String sdkClassIdBytes (Steinberg::uint32 l1, Steinberg::uint32 l2, Steinberg::uint32 l3, Steinberg::uint32 l4)
    {
        // INLINE_UID orders the 16 bytes the way the SDK does on this platform, so the expected
        // string matches what the module itself hands out and not a plain big-endian reading of
        // the four words.
        const Steinberg::TUID classId = INLINE_UID (l1, l2, l3, l4);
        // A group size of 0 gives an unbroken hex string, and upper case matches the form the host
        // prints.
        return juce::String::toHexString (classId, (int) sizeof (classId), 0).toUpperCase();
    }

    /** The host ID a JUCE plug-in gives a parameter of its parameter state: a
        31-multiplier hash of the ID's code points in wrapping 32-bit arithmetic,
        top bit cleared.
    */
    juce::int64 hashedHostId (const juce::String& parameterId)
    {
        // Unsigned 32-bit arithmetic makes the multiply wrap modulo 2^32 rather than overflow. For
        // "MIX": 77, then 31·77+73 = 2460, then 31·2460+88 = 76348.
        juce::uint32 hash = 0;

        for (auto c : parameterId)
            hash = 31u * hash + (juce::uint32) c;

        // Clearing the top bit keeps the ID within the non-negative 32-bit range, so the int64
        // comparison against the host's number never sees a sign.
        return (juce::int64) (hash & 0x7fffffffu);
    }

    // These are the SDK's ParameterInfo flag bits, compared as whole numbers against the host's
    // "flags" field.
    constexpr int kCanAutomate = 1;
    constexpr int kIsBypass = 1 << 16;
}

//==============================================================================
TEST (PluginIdentityTest, FactoryIsTamsvaleAudioWithOnlyTheUnicodeFlag)
{
    const auto factory = getInfo()["factory"];

    EXPECT_EQ (factory["vendor"].toString(), "Tamsvale Audio");
    EXPECT_EQ (factory["url"].toString(), "");
    EXPECT_EQ (factory["email"].toString(), "");
    // The flags must equal this value exactly, so any extra factory flag makes the test fail.
    EXPECT_EQ ((int) factory["flags"], 16);
}

//==============================================================================
struct ExpectedClass
{
    // Used only to name the test case in the instantiation below.
    const char* what;
    Steinberg::uint32 words[4];
    const char* category;
};

class FactoryClassTest  : public ::testing::TestWithParam<std::pair<int, ExpectedClass>> {};

TEST_P (FactoryClassTest, ClassIsAnnouncedExactly)
{
    // The pair gives the class's position in the factory's list together with what that class must
    // announce.
    const auto [index, expected] = GetParam();
    const auto classes = getInfo()["classes"];
    // Checked before indexing, so a short list fails here instead of comparing against an empty
    // var.
    ASSERT_GT (classes.size(), index);
    const auto announced = classes[index];

    // The byte form and the four words are checked separately, so an error in the byte layout and
    // an error in the word values each show up on their own.
    EXPECT_EQ (announced["classId"].toString(),
               sdkClassIdBytes (expected.words[0], expected.words[1], expected.words[2], expected.words[3]));

    const auto words = toStrings (announced["classIdWords"]);
    ASSERT_EQ (words.size(), 4);

    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (words[i].getHexValue64(), (juce::int64) expected.words[i]) << "word " << i;

    EXPECT_EQ (announced["category"].toString(), juce::String (expected.category));
    EXPECT_EQ (announced["name"].toString(), "Kryofal");
    EXPECT_EQ ((juce::int64) announced["cardinality"], 2147483647);
    EXPECT_EQ ((juce::int64) announced["classFlags"], 0);
    EXPECT_EQ (toStrings (announced["subCategories"]), juce::StringArray ("Fx"));
    EXPECT_EQ (announced["vendor"].toString(), "Tamsvale Audio");
    EXPECT_EQ (announced["version"].toString(), "2.0.0");

    // The SDK that comes with JUCE 8.0.6 is 3.7.12, and it writes its own version here.
    EXPECT_EQ (announced["sdkVersion"].toString(), "VST 3.7.12");
}

// The generator names each case after `what`, giving readable suffixes instead of numeric indices.
INSTANTIATE_TEST_SUITE_P (Kryofal, FactoryClassTest,
                          ::testing::Values (std::pair { 0, ExpectedClass { "AudioModule", { 0xABCDEF01, 0x9182FAEB, 0x546D7376, 0x4B525946 }, "Audio Module Class" } },
                                             std::pair { 1, ExpectedClass { "EditController", { 0xABCDEF01, 0x1234ABCD, 0x546D7376, 0x4B525946 }, "Component Controller Class" } }),
                          [] (const auto& testCase) { return std::string (testCase.param.second.what); });

TEST (PluginIdentityTest, TheFrameworksCompatibilityClassComesThird)
{
    // JUCE 8.0.6 always adds this class of its own after the two of the effect.
    const auto classes = getInfo()["classes"];
    // Exactly three classes: the two checked above and this one.
    ASSERT_EQ (classes.size(), 3);
    EXPECT_EQ (classes[2]["category"].toString(), "Plugin Compatibility Class");
    EXPECT_EQ (classes[2]["classId"].toString(), sdkClassIdBytes (0xABCDEF01, 0xC0DEF00D, 0x546D7376, 0x4B525946));
}

//==============================================================================
TEST (PluginIdentityTest, AudioModuleNamesItsEditController)
{
    const auto component = getInfo()["component"];

    // The component's class ID and the controller ID it names must match the factory's first two
    // classes, so a host can pair them.
    EXPECT_EQ (component["classId"].toString(), sdkClassIdBytes (0xABCDEF01, 0x9182FAEB, 0x546D7376, 0x4B525946));
    EXPECT_EQ (component["controller"]["classId"].toString(), sdkClassIdBytes (0xABCDEF01, 0x1234ABCD, 0x546D7376, 0x4B525946));
}

TEST (PluginIdentityTest, OneActiveStereoBusEachWayAndNoEventBuses)
{
    const auto component = getInfo()["component"];

    // The same checks run on both directions; each pair gives the JSON key and the bus name
    // expected there.
    for (auto [direction, name] : { std::pair { "inputs", "Input" }, std::pair { "outputs", "Output" } })
    {
        const auto buses = component["audioBuses"][direction];
        ASSERT_EQ (buses.size(), 1) << direction;
        EXPECT_EQ (buses[0]["name"].toString(), juce::String (name));
        EXPECT_EQ ((int) buses[0]["channelCount"], 2);
        EXPECT_EQ (buses[0]["busType"].toString(), "main");
        EXPECT_TRUE ((bool) buses[0]["defaultActive"]) << direction;

        // Any event bus in either direction fails the test.
        EXPECT_EQ (component["eventBuses"][direction].size(), 0) << direction;
    }
}

TEST (PluginIdentityTest, ProcessesSinglePrecisionOnlyWithNoLatencyOrTail)
{
    const auto component = getInfo()["component"];

    // The host keys sample-size support by bit depth written as a string.
    EXPECT_TRUE ((bool) component["sampleSizes"]["32"]);
    EXPECT_FALSE ((bool) component["sampleSizes"]["64"]);
    EXPECT_EQ ((juce::int64) component["latencySamples"], 0);
    EXPECT_EQ ((juce::int64) component["tailSamples"], 0);
}

TEST (PluginIdentityTest, AsksForEveryProcessContextField)
{
    // This is compared as a single bitmask value, so any requirement added or dropped changes it.
    EXPECT_EQ ((juce::int64) getInfo()["component"]["processContextRequirements"], 2047);
}

TEST (PluginIdentityTest, OneFactoryProgramListWithOneUnnamedProgram)
{
    const auto lists = getInfo()["programLists"];
    ASSERT_EQ (lists.size(), 1);
    EXPECT_EQ (lists[0]["name"].toString(), "Factory Presets");
    // The one factory program must have an empty name.
    ASSERT_EQ (lists[0]["programs"].size(), 1);
    EXPECT_EQ (lists[0]["programs"][0]["name"].toString(), "");

    // The program list hangs on the one root unit; there is no program-change parameter.
    const auto units = getInfo()["units"];
    ASSERT_EQ (units.size(), 1);
    EXPECT_EQ (units[0]["name"].toString(), "Root Unit");
    EXPECT_EQ ((int) units[0]["id"], 0);
    // Links the root unit to the list by ID, since a unit refers to its program list only through
    // that number.
    EXPECT_EQ ((int) units[0]["programListId"], (int) lists[0]["id"]);
}

//==============================================================================
struct ExpectedParameter
{
    const char* id;
    const char* title;
    const char* units;
    const char* defaultText;
    double defaultNormalised;
    // Grain Count uses -1, so its step count is never compared.
    int stepCount;      // a list's number of steps; 0 for a continuous range, -1 unchecked
};

// The int in each pair is the parameter's expected position in the host's list, which follows the
// plug-in's layout order.
class HostParameterTest  : public ::testing::TestWithParam<std::pair<int, ExpectedParameter>> {};

TEST_P (HostParameterTest, ParameterIsListedInLayoutOrderWithItsHashedIdAndDefault)
{
    const auto [index, expected] = GetParam();
    const auto parameters = getInfo()["parameters"];
    ASSERT_GT (parameters.size(), index);
    const auto parameter = parameters[index];

    // The expected host ID is computed from the parameter-state ID by the hash rule, not written
    // out, so the table holds only string IDs.
    EXPECT_EQ ((juce::int64) parameter["id"], hashedHostId (expected.id));
    EXPECT_EQ (parameter["title"].toString(), juce::String (expected.title));
    EXPECT_EQ (parameter["units"].toString(), juce::String (expected.units));
    EXPECT_EQ (parameter["defaultText"].toString(), juce::String (expected.defaultText));
    // The tolerance lets four-decimal constants such as LFO Rate's 0.2994 stand for values that
    // have no short exact form.
    EXPECT_NEAR ((double) parameter["defaultNormalized"], expected.defaultNormalised, 1.0e-4);
    // Each listed parameter must carry exactly the automate flag, never the bypass bit.
    EXPECT_EQ ((juce::int64) parameter["flags"], kCanAutomate);

    // A negative stepCount in the table turns this check off.
    if (expected.stepCount >= 0)
    {
        EXPECT_EQ ((int) parameter["stepCount"], expected.stepCount);
    }
}

INSTANTIATE_TEST_SUITE_P (Kryofal, HostParameterTest,
                          ::testing::Values (std::pair { 0, ExpectedParameter { "FREEZE", "Freeze", "", "Off", 0.0, 1 } },
                                             std::pair { 1, ExpectedParameter { "THRESHOLD", "Threshold", "dB", "-40.0", 1.0 / 3.0, 0 } },
                                             std::pair { 2, ExpectedParameter { "MODE", "Mode", "", "Manual", 0.0, 1 } },
                                             std::pair { 3, ExpectedParameter { "DRIFT", "Drift", "%", "0.0", 0.0, 0 } },
                                             std::pair { 4, ExpectedParameter { "MIX", "Mix", "%", "100.0", 1.0, 0 } },
                                             std::pair { 5, ExpectedParameter { "GRAIN_SIZE", "Grain Size", "ms", "400", 350.0 / 950.0, 0 } },
                                             std::pair { 6, ExpectedParameter { "GRAIN_COUNT", "Grain Count", "", "8", 0.2, -1 } },
                                             std::pair { 7, ExpectedParameter { "LFO_RATE", "LFO Rate", "Hz", "0.50", 0.2994, 0 } },
                                             std::pair { 8, ExpectedParameter { "LFO_DEPTH", "LFO Depth", "%", "50.0", 0.5, 0 } },
                                             std::pair { 9, ExpectedParameter { "LFO_SHAPE", "LFO Shape", "", "Sine", 0.0, 2 } },
                                             std::pair { 10, ExpectedParameter { "REVERSE", "Reverse", "", "Off", 0.0, 1 } },
                                             std::pair { 11, ExpectedParameter { "DETUNE", "Detune", "cents", "5.0", 0.1, 0 } }),
                          [] (const auto& testCase) { return std::string (testCase.param.second.id); });

TEST (PluginIdentityTest, HashRuleGivesTheKnownIdForMix)
{
    // Pins the rule itself, so that the table above cannot agree with a wrong hash.
    EXPECT_EQ (hashedHostId ("MIX"), 76348);
}

TEST (PluginIdentityTest, FrameworksBypassComesLastAsTheThirteenthParameter)
{
    const auto parameters = getInfo()["parameters"];
    // Twelve parameters from the table plus the framework's bypass give thirteen.
    ASSERT_EQ (parameters.size(), 13);

    const auto bypass = parameters[12];
    EXPECT_EQ ((juce::int64) bypass["id"], 1652125811);  // "byps" read big-endian
    EXPECT_EQ (bypass["title"].toString(), "Bypass");
    EXPECT_EQ (bypass["defaultText"].toString(), "Off");
    EXPECT_EQ ((int) bypass["stepCount"], 1);
    // Both bits must be set, and nothing else, so a host can recognise this as the bypass control.
    EXPECT_EQ ((juce::int64) bypass["flags"], kCanAutomate | kIsBypass);
}

//==============================================================================
TEST (PluginIdentityTest, WithoutPluginOptionTheUsersInstalledBundleIsUsed)
{
    // The scratch folder stands in as HOME, so the host's default search under HOME/.vst3 starts
    // out empty.
    ScratchFolder home;
    const auto installed = home.getFile (".vst3/Kryofal.vst3");

    // With nothing installed, the host must exit normally but with a non-zero code, and its error
    // output must name the path it looked for.
    const auto missing = runHost ({ "info" }, { { "HOME", home.getFolder().getFullPathName() } });
    EXPECT_TRUE (missing.exitedNormally());
    EXPECT_NE (missing.exitCode, 0);
    EXPECT_TRUE (missing.getErrorLines().joinIntoString ("\n").contains (installed.getFullPathName())) << missing.describe();

    // The .vst3 folder has to exist before the link can be made inside it.
    ASSERT_TRUE (installed.getParentDirectory().createDirectory());
    // The link created at the installed path points to the freshly built bundle, with overwriting
    // allowed so that a leftover link does not stop the test.
    ASSERT_TRUE (juce::File (getBuiltPluginPath()).createSymbolicLink (installed, true));

    // The same command, now without --plugin, must find the linked bundle and read the real
    // factory from it.
    const auto found = runHost ({ "info" }, { { "HOME", home.getFolder().getFullPathName() } });
    ASSERT_TRUE (found.succeeded()) << found.describe();
    EXPECT_EQ (found.getJson()["factory"]["vendor"].toString(), "Tamsvale Audio");
}
