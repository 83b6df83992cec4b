/*
 * Turns user text such as "Grain Size=20" or "1.5:GRAIN_SIZE=20" into a parameter and a normalised
 * value for a JUCE-hosted plug-in. ParameterAssignment and TimedParameterAssignment only split and
 * trim the text. ParameterResolver then finds the parameter by loose title or by host ID, and
 * reads the value according to what the parameter itself shows. It refuses text outside the shown
 * range or the listed choices. resolveSetOptions applies this to each --set option in order.
 */
#include "ParameterAssignment.h"

#include "HostCommandLine.h"

namespace
{
    // Titles are matched loosely so that a parameter can be named the way its
    // ID is written: "GRAIN_SIZE" and "grain size" both name "Grain Size".
    juce::String normaliseName (const juce::String& name)
    {
        // "grain__size " becomes "GRAIN SIZE": underscores turn into spaces, letters are
        // upper-cased and runs of spaces collapse to one.
        auto words = juce::StringArray::fromTokens (name.replaceCharacter ('_', ' ').toUpperCase(), " ", {});
        words.removeEmptyStrings();
        return words.joinIntoString (" ");
    }

    juce::String describeRange (const juce::String& lowest, const juce::String& highest, const juce::String& label)
    {
        auto range = lowest + " to " + highest;

        if (label.isNotEmpty())
            range << " " << label;

        return range;
    }

    // Large enough for any text a VST3 plug-in can give (a String128).
    constexpr int maxTextLength = 128;
    // A discrete parameter with more steps than this is not listed as choices; it falls through to
    // the plug-in's own reading of the text.
    constexpr int maxListedChoices = 1024;
}

//==============================================================================
juce::Result ParameterAssignment::parse (const juce::String& text, ParameterAssignment& result)
{
    // The first '=' splits the text, so "Mode=a=b" names "Mode" with the value "a=b".
    const auto equals = text.indexOfChar ('=');

    if (equals < 0)
        return juce::Result::fail (text.quoted() + " is not NAME=VALUE");

    result.name = text.substring (0, equals).trim();
    result.value = text.substring (equals + 1).trim();

    if (result.name.isEmpty())
        return juce::Result::fail (text.quoted() + " names no parameter (NAME=VALUE)");

    if (result.value.isEmpty())
        return juce::Result::fail (text.quoted() + " gives no value (NAME=VALUE)");

    return juce::Result::ok();
}

juce::Result TimedParameterAssignment::parse (const juce::String& text, TimedParameterAssignment& result)
{
    // Only the first colon splits off the time, so "2:Ratio=1:4" gives 2 seconds and "Ratio=1:4".
    const auto colon = text.indexOfChar (':');

    if (colon < 0)
        return juce::Result::fail (text.quoted() + " is not SECONDS:NAME=VALUE");

    const auto secondsText = text.substring (0, colon).trim();
    const auto seconds = HostCommandLine::parseNumber (secondsText);

    // Zero is allowed and means the very start; no upper bound is checked here.
    if (! seconds.has_value() || *seconds < 0.0)
        return juce::Result::fail (text.quoted() + ": " + secondsText.quoted() + " is not a time in seconds from the start");

    result.seconds = *seconds;
    return ParameterAssignment::parse (text.substring (colon + 1), result.assignment);
}

//==============================================================================
ParameterResolver::ParameterResolver (juce::AudioProcessor& instanceToUse)
    : instance (instanceToUse)
{
}

juce::String ParameterResolver::getHostId (const juce::AudioProcessorParameter& parameter)
{
    if (auto* hosted = dynamic_cast<const juce::HostedAudioProcessorParameter*> (&parameter))
        return hosted->getParameterID();

    // A parameter that is not a HostedAudioProcessorParameter is named by its index as text, such
    // as "3".
    return juce::String (parameter.getParameterIndex());
}

juce::AudioProcessorParameter* ParameterResolver::findParameter (const juce::String& name) const
{
    const auto wanted = normaliseName (name);

    // A name matches either the normalised title or, after trimming, the exact host ID; the first
    // parameter that matches wins.
    for (auto* parameter : instance.getParameters())
        if (normaliseName (parameter->getName (maxTextLength)) == wanted || getHostId (*parameter) == name.trim())
            return parameter;

    return nullptr;
}

juce::Result ParameterResolver::resolve (const ParameterAssignment& assignment, ParameterChange& result) const
{
    auto* parameter = findParameter (assignment.name);

    if (parameter == nullptr)
    {
        juce::StringArray known;

        for (auto* p : instance.getParameters())
            known.add (p->getName (maxTextLength));

        // The failure lists every parameter title, so the user can see what to type.
        return juce::Result::fail ("unknown parameter " + assignment.name.quoted() + "; the plug-in has "
                                   + known.joinIntoString (", "));
    }

    const auto title = parameter->getName (maxTextLength);
    const auto label = parameter->getLabel();
    const auto refused = "refused " + assignment.name + "=" + assignment.value + ": ";

    const auto lowestText = parameter->getText (0.0f, maxTextLength);
    const auto highestText = parameter->getText (1.0f, maxTextLength);
    const auto lowest = HostCommandLine::parseNumber (lowestText);
    const auto highest = HostCommandLine::parseNumber (highestText);

    result.parameter = parameter;

    // A number shown at both ends: a numeric parameter, checked against the range
    // the plug-in shows and then read by the plug-in itself.
    if (lowest.has_value() && highest.has_value())
    {
        // The label is stripped regardless of case, together with any space before it, so with the
        // label "ms" both "20 ms" and "20MS" read as 20.
        auto valueText = assignment.value;

        if (label.isNotEmpty() && valueText.endsWithIgnoreCase (label))
            valueText = valueText.dropLastCharacters (label.length()).trim();

        const auto value = HostCommandLine::parseNumber (valueText);
        const auto range = describeRange (lowestText, highestText, label);

        if (! value.has_value())
            return juce::Result::fail (refused + title + " takes a number from " + range);

        // jmin and jmax also allow a range shown from high to low; with ends "1" and "500", "0.5"
        // is refused here while "500" passes.
        if (*value < juce::jmin (*lowest, *highest) || *value > juce::jmax (*lowest, *highest))
            return juce::Result::fail (refused + "outside the range of " + title + ", " + range);

        // The plug-in converts the text itself, and the result is clamped to 0..1.
        result.normalisedValue = juce::jlimit (0.0f, 1.0f, parameter->getValueForText (valueText));
        return juce::Result::ok();
    }

    // A list of named steps (a switch or a choice): a step's text or its number.
    if (parameter->isDiscrete() && parameter->getNumSteps() > 1 && parameter->getNumSteps() <= maxListedChoices)
    {
        // With three steps, lastStep is 2 and the choices are the texts shown at 0, 0.5 and 1.
        const auto lastStep = parameter->getNumSteps() - 1;
        juce::StringArray choices;

        for (int step = 0; step <= lastStep; ++step)
            choices.add (parameter->getText ((float) step / (float) lastStep, maxTextLength));

        // Choice text is matched ignoring case and is tried before numbers, so a choice whose text
        // is "2" wins over step number 2.
        auto step = choices.indexOf (assignment.value, true);

        if (step < 0)
        {
            if (const auto number = HostCommandLine::parseNumber (assignment.value))
            {
                // A step number must be whole and lie from 0 to lastStep: with three steps, "1"
                // picks step 1 (normalised 0.5), while "1.5" and "3" are refused.
                if (*number < 0.0 || *number > (double) lastStep || ! juce::exactlyEqual (*number, std::floor (*number)))
                    return juce::Result::fail (refused + "outside the range of " + title + ", 0 to " + juce::String (lastStep)
                                               + " (" + choices.joinIntoString (", ") + ")");

                step = (int) *number;
            }
        }

        if (step < 0)
            return juce::Result::fail (refused + title + " takes one of " + choices.joinIntoString (", ")
                                       + " (or 0 to " + juce::String (lastStep) + ")");

        result.normalisedValue = (float) step / (float) lastStep;
        return juce::Result::ok();
    }

    // Anything else is left to the plug-in to read.
    result.normalisedValue = juce::jlimit (0.0f, 1.0f, parameter->getValueForText (assignment.value));
    return juce::Result::ok();
}

juce::Result ParameterResolver::resolveSetOptions (const HostCommandLine& commandLine, std::vector<ParameterChange>& result) const
{
    // Each --set is parsed and resolved in the order given; the first failure ends the loop, and
    // any changes already resolved stay in result.
    for (auto& text : commandLine.getValues ("--set"))
    {
        ParameterAssignment assignment;
        ParameterChange change;

        if (auto parsed = ParameterAssignment::parse (text, assignment); parsed.failed())
            return juce::Result::fail ("--set " + parsed.getErrorMessage());

        if (auto resolved = resolve (assignment, change); resolved.failed())
            return resolved;

        result.push_back (change);
    }

    return juce::Result::ok();
}
