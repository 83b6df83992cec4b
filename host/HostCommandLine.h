#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>
#include <vector>

//==============================================================================
/** One option a command accepts, such as "--plugin PATH" or "--print". */
struct HostOption
{
    enum class Kind
    {
        flag,           // stands alone: --print
        value,          // takes one value, at most once: --output FILE
        repeatedValue   // takes one value, any number of times: --set NAME=VALUE
    };

    const char* name;
    Kind kind;
    const char* valueName;  // shown in the usage text
    bool required = false;
};

class HostCommandLine;

//==============================================================================
/** An entry of the host's command table: the words that select it, the options
    it accepts and what it does. Each command lives in a file of its own.
*/
struct HostCommand
{
    juce::StringArray words;            // e.g. { "state", "save" }
    juce::String summary;               // one line for the usage text
    std::vector<HostOption> options;
    std::function<juce::Result (const HostCommandLine&)> run;

    juce::String getUsage() const;
};

//==============================================================================
/** The options given to one command, checked against what the command accepts. */
class HostCommandLine
{
public:
    /** Parses the arguments that follow a command's words. Fails on an option the
        command does not know, a missing value, a repeated single option, a stray
        argument or a required option left out.
    */
    static juce::Result parse (const HostCommand& command,
                               const juce::StringArray& arguments,
                               HostCommandLine& result);

    bool hasFlag (const juce::String& name) const;
    bool hasValue (const juce::String& name) const;
    juce::String getValue (const juce::String& name) const;
    juce::StringArray getValues (const juce::String& name) const;

    //==============================================================================
    /** Strict number parsing: the whole text must be one finite decimal number
        (juce::String::getDoubleValue reads "abc" as 0, which a host must refuse).
    */
    static std::optional<double> parseNumber (const juce::String& text);

    /** The whole text must be one whole number, such as "512" or "-3". */
    static std::optional<juce::int64> parseWholeNumber (const juce::String& text);

    //==============================================================================
    /** --sample-rate: a whole number of hertz from 1 to 768000 (a WAV file holds
        a whole-number rate, and nothing above 768 kHz is a real device rate).
    */
    juce::Result getSampleRate (double defaultRate, double& sampleRate) const;

    /** --block-size: 1 to 65536 samples. */
    juce::Result getBlockSize (int defaultSize, int& blockSize) const;

    /** --seconds: above 0 and at most ten minutes. */
    juce::Result getSeconds (double defaultSeconds, double& seconds) const;

    static constexpr int maxSampleRate = 768000;
    static constexpr int maxBlockSize = 65536;
    static constexpr double maxSeconds = 600.0;

private:
    juce::StringArray flags;
    juce::StringPairArray singleValues;
    std::vector<std::pair<juce::String, juce::String>> repeatedValues;
};
