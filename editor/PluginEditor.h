#pragma once

#include "processor/PluginProcessor.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <memory>

//==============================================================================
/**
    The effect's window: a fixed 550 x 530 browser showing the embedded page,
    with each of the twelve parameters tied to the page through one relay and
    one parameter attachment.

    The editor draws nothing itself; everything the user sees and touches is
    the page. Only when the browser could not be started does the window show
    a short message of its own instead.
*/
class KryofalAudioProcessorEditor  : public juce::AudioProcessorEditor
{
public:
    explicit KryofalAudioProcessorEditor (KryofalAudioProcessor&);
    ~KryofalAudioProcessorEditor() override;

    //==============================================================================
    void parentHierarchyChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    //==============================================================================
    KryofalAudioProcessor& audioProcessor;

    // The order of these members is load-bearing: they are destroyed in reverse,
    // and the framework needs the attachments gone before the browser (each one
    // unhooks itself from its relay), and the browser gone before the relays (it
    // tells every relay when it is destroyed).
    std::unique_ptr<juce::WebSliderRelay>       thresholdRelay;
    std::unique_ptr<juce::WebSliderRelay>       driftRelay;
    std::unique_ptr<juce::WebSliderRelay>       grainSizeRelay;
    std::unique_ptr<juce::WebSliderRelay>       grainCountRelay;
    std::unique_ptr<juce::WebSliderRelay>       mixRelay;
    std::unique_ptr<juce::WebSliderRelay>       detuneRelay;
    std::unique_ptr<juce::WebToggleButtonRelay> freezeRelay;
    std::unique_ptr<juce::WebToggleButtonRelay> reverseRelay;
    std::unique_ptr<juce::WebComboBoxRelay>     modeRelay;
    std::unique_ptr<juce::WebSliderRelay>       lfoRateRelay;
    std::unique_ptr<juce::WebSliderRelay>       lfoDepthRelay;
    std::unique_ptr<juce::WebComboBoxRelay>     lfoShapeRelay;

    std::unique_ptr<juce::WebBrowserComponent> webView;
    bool pageLoaded = false;

    std::unique_ptr<juce::WebSliderParameterAttachment>       thresholdAttachment;
    std::unique_ptr<juce::WebSliderParameterAttachment>       driftAttachment;
    std::unique_ptr<juce::WebSliderParameterAttachment>       grainSizeAttachment;
    std::unique_ptr<juce::WebSliderParameterAttachment>       grainCountAttachment;
    std::unique_ptr<juce::WebSliderParameterAttachment>       mixAttachment;
    std::unique_ptr<juce::WebSliderParameterAttachment>       detuneAttachment;
    std::unique_ptr<juce::WebToggleButtonParameterAttachment> freezeAttachment;
    std::unique_ptr<juce::WebToggleButtonParameterAttachment> reverseAttachment;
    std::unique_ptr<juce::WebComboBoxParameterAttachment>     modeAttachment;
    std::unique_ptr<juce::WebSliderParameterAttachment>       lfoRateAttachment;
    std::unique_ptr<juce::WebSliderParameterAttachment>       lfoDepthAttachment;
    std::unique_ptr<juce::WebComboBoxParameterAttachment>     lfoShapeAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KryofalAudioProcessorEditor)
};
