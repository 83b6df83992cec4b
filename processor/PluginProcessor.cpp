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

//==============================================================================
const juce::String KryofalAudioProcessor::getName() const   { return "Kryofal"; }

double KryofalAudioProcessor::getTailLengthSeconds() const  { return 0.0; }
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

juce::AudioProcessorEditor* KryofalAudioProcessor::createEditor()
{
    return new KryofalAudioProcessorEditor (*this);
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new KryofalAudioProcessor();
}
