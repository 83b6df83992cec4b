/*
 * Constructs the processor with a stereo input and a stereo output bus and its parameter state,
 * with no undo manager and a root tree typed "Parameters". setStateInformation rejects any
 * restored state whose root tag differs from that type. The rest answers the host's fixed queries:
 * the name, no tail, no MIDI, a single program, and an editor. The entry point at the end gives
 * the framework's plug-in wrapper a new instance each time it asks.
 */
#include "PluginProcessor.h"
#include "editor/PluginEditor.h"

//==============================================================================
KryofalAudioProcessor::KryofalAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, juce::Identifier ("Parameters"), createParameterLayout())
{
}

KryofalAudioProcessor::~KryofalAudioProcessor()
{
}

// Every ID exists in the layout (createParameterLayout), so no lookup fails.
KryofalAudioProcessor::ParameterValues::ParameterValues (juce::AudioProcessorValueTreeState& state)
    : freeze (*state.getRawParameterValue ("FREEZE")),
      threshold (*state.getRawParameterValue ("THRESHOLD")),
      mode (*state.getRawParameterValue ("MODE")),
      drift (*state.getRawParameterValue ("DRIFT")),
      mix (*state.getRawParameterValue ("MIX")),
      grainSize (*state.getRawParameterValue ("GRAIN_SIZE")),
      grainCount (*state.getRawParameterValue ("GRAIN_COUNT")),
      lfoRate (*state.getRawParameterValue ("LFO_RATE")),
      lfoDepth (*state.getRawParameterValue ("LFO_DEPTH")),
      lfoShape (*state.getRawParameterValue ("LFO_SHAPE")),
      reverse (*state.getRawParameterValue ("REVERSE")),
      detune (*state.getRawParameterValue ("DETUNE"))
{
}

//==============================================================================
const juce::String KryofalAudioProcessor::getName() const   { return "Kryofal"; }

double KryofalAudioProcessor::getTailLengthSeconds() const  { return 0.0; }
// Takes no MIDI, so a freeze comes only from the Freeze parameter or from the input level in
// threshold mode.
bool KryofalAudioProcessor::acceptsMidi() const              { return false; }
bool KryofalAudioProcessor::producesMidi() const             { return false; }

//==============================================================================
// One program with an empty name; selecting or renaming it changes nothing.
int KryofalAudioProcessor::getNumPrograms()                                  { return 1; }
int KryofalAudioProcessor::getCurrentProgram()                               { return 0; }
void KryofalAudioProcessor::setCurrentProgram (int)                          {}
const juce::String KryofalAudioProcessor::getProgramName (int)              { return {}; }
void KryofalAudioProcessor::changeProgramName (int, const juce::String&)    {}

//==============================================================================
bool KryofalAudioProcessor::hasEditor() const   { return true; }

// Each call returns a new editor bound to this processor, and the caller takes ownership of it.
juce::AudioProcessorEditor* KryofalAudioProcessor::createEditor()
{
    return new KryofalAudioProcessorEditor (*this);
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // The wrapper calls this once per plug-in instance and owns the object it returns.
    return new KryofalAudioProcessor();
}
