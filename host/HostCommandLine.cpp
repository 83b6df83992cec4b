/*
 * Parses the words after a command into flags, single values and repeated values, checked against
 * that command's option table, and builds the one-line usage text from the same table. A command
 * calls parse once, then reads its options back through hasFlag, hasValue, getValue and getValues.
 * The sample-rate, block-size and seconds getters sit on top of those and of the two strict number
 * parsers. An absent option yields the caller's default, while a present one must pass both the
 * parser and the range check.
 */
#include "HostCommandLine.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

//==============================================================================
juce::String HostCommand::getUsage() const
{
    // Built from the same option table that parse checks against, so the text matches what is
    // accepted: { "state", "save" } with an optional "--plugin BUNDLE" gives "kryofal-host state
    // save [--plugin BUNDLE]", and a repeated "--set NAME=VALUE" adds "[--set NAME=VALUE...]".
    auto usage = "kryofal-host " + words.joinIntoString (" ");

    for (auto& option : options)
    {
        juce::String text (option.name);

        if (option.kind != HostOption::Kind::flag)
            text << " " << option.valueName;

        if (option.kind == HostOption::Kind::repeatedValue)
            text << "...";

        usage << (option.required ? " " + text : " [" + text + "]");
    }

    return usage;
}

//==============================================================================
juce::Result HostCommandLine::parse (const HostCommand& command,
                                     const juce::StringArray& arguments,
                                     HostCommandLine& result)
{
    // Clears anything left from an earlier parse, so a reused result carries no stale options.
    result = {};
    const auto commandName = command.words.joinIntoString (" ");

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];

        // Options match only as whole words, so "--plugin=X" is not split at the equals sign and
        // fails as an unknown option.
        const auto option = std::find_if (command.options.begin(), command.options.end(),
                                          [&] (const HostOption& o) { return argument == o.name; });

        if (option == command.options.end())
        {
            // Anything starting with a dash reads as a mistyped option and anything else as a
            // stray word, so the message says which it was.
            if (argument.startsWith ("-"))
                return juce::Result::fail ("unknown option " + argument.quoted() + " for " + commandName.quoted());

            return juce::Result::fail ("unexpected argument " + argument.quoted() + " for " + commandName.quoted());
        }

        if (option->kind == HostOption::Kind::flag)
        {
            if (result.flags.contains (argument))
                return juce::Result::fail (argument + " is given twice");

            result.flags.add (argument);
            continue;
        }

        if (i + 1 >= arguments.size())
            return juce::Result::fail (argument + " needs a value (" + option->valueName + ")");

        // The next argument is taken as the value whatever it looks like, so "--output --print"
        // stores "--print" as the output.
        const auto& value = arguments[++i];

        if (option->kind == HostOption::Kind::value)
        {
            if (result.singleValues.containsKey (argument))
                return juce::Result::fail (argument + " is given twice");

            result.singleValues.set (argument, value);
        }
        else
        {
            result.repeatedValues.emplace_back (argument, value);
        }
    }

    // This runs after every argument has been read, so a required option may appear anywhere in
    // the list.
    for (auto& option : command.options)
        if (option.required && ! result.hasValue (option.name))
            return juce::Result::fail (commandName + " needs " + option.name + " " + option.valueName);

    return juce::Result::ok();
}

bool HostCommandLine::hasFlag (const juce::String& name) const
{
    return flags.contains (name);
}

bool HostCommandLine::hasValue (const juce::String& name) const
{
    return singleValues.containsKey (name);
}

juce::String HostCommandLine::getValue (const juce::String& name) const
{
    return singleValues[name];
}

// Collects one repeated option's values in the order they were given; an option that was never
// given yields an empty array.
juce::StringArray HostCommandLine::getValues (const juce::String& name) const
{
    juce::StringArray values;

    for (auto& [option, value] : repeatedValues)
        if (option == name)
            values.add (value);

    return values;
}

//==============================================================================
std::optional<double> HostCommandLine::parseNumber (const juce::String& text)
{
    const auto utf8 = text.toStdString();

    // Leading or trailing space is refused outright, since strtod would quietly skip leading space
    // itself.
    if (utf8.empty() || std::isspace ((unsigned char) utf8.front()) || std::isspace ((unsigned char) utf8.back()))
        return {};

    // strtod would also take "inf", "nan" and hexadecimal; a host user means none of them.
    if (! text.containsOnly ("0123456789+-.eE"))
        return {};

    char* end = nullptr;
    // errno is cleared first because strtod only sets it on a range error and never resets it.
    errno = 0;
    const auto value = std::strtod (utf8.c_str(), &end);

    // Three refusals: text left unread, as in "1-2" where strtod stops at the minus; a range
    // error, as in "1e999"; and a result that is not finite.
    if (end != utf8.c_str() + utf8.size() || errno == ERANGE || ! std::isfinite (value))
        return {};

    return value;
}

std::optional<juce::int64> HostCommandLine::parseWholeNumber (const juce::String& text)
{
    const auto utf8 = text.toStdString();

    // Only digits and signs may appear, so "512.0" and "1e3" are refused here rather than cut
    // short by strtoll.
    if (utf8.empty() || ! text.containsOnly ("0123456789+-"))
        return {};

    char* end = nullptr;
    errno = 0;
    const auto value = std::strtoll (utf8.c_str(), &end, 10);

    // Text after the number, such as the trailing sign in "5-", fails here, and so does a value
    // beyond the 64-bit range.
    if (end != utf8.c_str() + utf8.size() || errno == ERANGE)
        return {};

    return (juce::int64) value;
}

//==============================================================================
juce::Result HostCommandLine::getSampleRate (double defaultRate, double& sampleRate) const
{
    // The default is written first, so the caller holds a usable rate both when the option is
    // absent and when it is refused.
    sampleRate = defaultRate;

    if (! hasValue ("--sample-rate"))
        return juce::Result::ok();

    const auto text = getValue ("--sample-rate");
    const auto value = parseWholeNumber (text);

    // "44100" passes, while "44100.0", "0" and "800000" fail.
    if (! value.has_value() || *value < 1 || *value > maxSampleRate)
        return juce::Result::fail ("--sample-rate " + text.quoted() + " is not a sample rate: give a whole number of hertz from 1 to "
                                   + juce::String (maxSampleRate));

    sampleRate = (double) *value;
    return juce::Result::ok();
}

juce::Result HostCommandLine::getBlockSize (int defaultSize, int& blockSize) const
{
    blockSize = defaultSize;

    if (! hasValue ("--block-size"))
        return juce::Result::ok();

    const auto text = getValue ("--block-size");
    const auto value = parseWholeNumber (text);

    // "512" passes, while "0", "65537" and "512.5" fail.
    if (! value.has_value() || *value < 1 || *value > maxBlockSize)
        return juce::Result::fail ("--block-size " + text.quoted() + " is not a block size: give a whole number of samples from 1 to "
                                   + juce::String (maxBlockSize));

    blockSize = (int) *value;
    return juce::Result::ok();
}

juce::Result HostCommandLine::getSeconds (double defaultSeconds, double& seconds) const
{
    seconds = defaultSeconds;

    if (! hasValue ("--seconds"))
        return juce::Result::ok();

    const auto text = getValue ("--seconds");
    const auto value = parseNumber (text);

    // Seconds may be fractional: "0.5" and "600" pass, while "0", "-1" and "600.5" fail.
    if (! value.has_value() || *value <= 0.0 || *value > maxSeconds)
        return juce::Result::fail ("--seconds " + text.quoted() + " is not a duration: give a number of seconds above 0 and at most "
                                   + juce::String ((int) maxSeconds));

    seconds = *value;
    return juce::Result::ok();
}
