#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

class HostCommandLine;

//==============================================================================
/** "NAME=VALUE" from the command line: a parameter named by its title (as the
    plug-in reports it; case is ignored and an underscore stands for a space, so
    "GRAIN_SIZE" names "Grain Size") or by its host parameter ID, and a value in
    the parameter's own units as the plug-in shows them ("-40", "50", "Threshold").
*/
struct ParameterAssignment
{
    juce::String name;
    juce::String value;

    static juce::Result parse (const juce::String& text, ParameterAssignment& result);
};

/** "SECONDS:NAME=VALUE": an assignment made at a time from the start. */
struct TimedParameterAssignment
{
    double seconds = 0.0;
    ParameterAssignment assignment;

    static juce::Result parse (const juce::String& text, TimedParameterAssignment& result);
};

//==============================================================================
/** A parameter of a hosted instance and the normalised value to give it. */
struct ParameterChange
{
    juce::AudioProcessorParameter* parameter = nullptr;
    float normalisedValue = 0.0f;

    void apply() const      { parameter->setValue (normalisedValue); }
};

//==============================================================================
/** Resolves assignments against a hosted instance's parameters, asking the
    plug-in itself to read and show values (the VST3 controller's
    getParamValueByString / getParamStringByValue through JUCE's hosted
    parameters). A value outside the parameter's range is refused, never
    clamped.
*/
class ParameterResolver
{
public:
    explicit ParameterResolver (juce::AudioProcessor& instance);

    juce::Result resolve (const ParameterAssignment& assignment, ParameterChange& result) const;

    /** Resolves every --set NAME=VALUE of a command line, in order; fails on the first bad one. */
    juce::Result resolveSetOptions (const HostCommandLine& commandLine, std::vector<ParameterChange>& result) const;

    juce::AudioProcessorParameter* findParameter (const juce::String& name) const;

    /** The parameter's host ID, the key a host uses for it in automation. */
    static juce::String getHostId (const juce::AudioProcessorParameter& parameter);

private:
    juce::AudioProcessor& instance;
};
