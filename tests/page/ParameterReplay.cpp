// What the real parameters make of a number and of the page's relay events: the
// page tests ask it where a typed value must land, rather than trusting a
// table written by hand or the stand-in plug-in's imitation of JUCE.
//
// Reads a JSON array of cases on stdin, each
//     { "parameter": "MIX", "value": 3.85, "pageEvents": [ { "eventType": ... }, ... ] }
// and writes a JSON array with one answer per case:
//     { "given":   the value the parameter holds once "value" is set on it, as a
//                  host or a control of JUCE's own sets a value: normalised by
//                  the parameter, then set;
//       "page":    the value it holds after "pageEvents" have arrived, in order,
//                  through the editor's relay and attachment for that parameter;
//       "hostSaw": what a host was told meanwhile, as "begin", "change", "end" }
// Each case starts from a new instance with every parameter at its default.
// Values are written as the exact doubles of the floats the parameter holds.

#include "processor/PluginProcessor.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

namespace
{
    struct HostView  : public juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override   { seen.add ("change"); }
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { seen.add ("begin"); }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override   { seen.add ("end"); }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

        juce::StringArray seen;
    };

    juce::String exactly (float value)
    {
        char text[32];
        std::snprintf (text, sizeof (text), "%.17g", (double) value);
        return text;
    }

    float heldValue (KryofalAudioProcessor& processor, const juce::String& parameterId)
    {
        return processor.parameters.getRawParameterValue (parameterId)->load();
    }

    float valueGiven (const juce::String& parameterId, float value)
    {
        KryofalAudioProcessor processor;
        auto* parameter = processor.parameters.getParameter (parameterId);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        return heldValue (processor, parameterId);
    }

    juce::String replayPageEvents (const juce::String& parameterId, const juce::var& events)
    {
        KryofalAudioProcessor processor;
        HostView host;
        processor.addListener (&host);

        juce::WebSliderRelay relay (parameterId);
        juce::WebSliderParameterAttachment attachment (*processor.parameters.getParameter (parameterId), relay, nullptr);

        // The browser hands every event from the page to the listener the relay
        // registered for its channel; without a browser, nothing goes back.
        const auto options = juce::WebBrowserComponent::Options{}.withOptionsFrom (relay);

        for (const auto& event : *events.getArray())
            for (const auto& [channel, listener] : options.getEventListeners())
                listener (event);

        processor.removeListener (&host);

        juce::StringArray seen;

        for (const auto& s : host.seen)
            seen.add (s.quoted());

        return "\"page\": " + exactly (heldValue (processor, parameterId))
             + ", \"hostSaw\": [" + seen.joinIntoString (", ") + "]";
    }
}

int main()
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    const std::string input { std::istreambuf_iterator<char> (std::cin), std::istreambuf_iterator<char>() };
    const auto cases = juce::JSON::parse (juce::String::fromUTF8 (input.data(), (int) input.size()));

    if (! cases.isArray())
    {
        std::cerr << "expected a JSON array of cases on stdin" << std::endl;
        return 1;
    }

    juce::StringArray answers;

    for (const auto& c : *cases.getArray())
    {
        const auto parameterId = c["parameter"].toString();

        if (KryofalAudioProcessor().parameters.getParameter (parameterId) == nullptr || ! c["pageEvents"].isArray())
        {
            std::cerr << "not a case of a knob's parameter: " << juce::JSON::toString (c, true) << std::endl;
            return 1;
        }

        answers.add ("{ \"given\": " + exactly (valueGiven (parameterId, (float) (double) c["value"]))
                     + ", " + replayPageEvents (parameterId, c["pageEvents"]) + " }");
    }

    std::cout << "[\n  " << answers.joinIntoString (",\n  ") << "\n]" << std::endl;
    return 0;
}
