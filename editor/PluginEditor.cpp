#include "PluginEditor.h"
#include "BrowserEngineLibraries.h"
#include "ResourceProvider.h"

namespace
{
    // Shown in place of the page when the browser could not be started, in the
    // page's own label colour on its dark ground.
    const char* const browserUnavailableMessage = "Kryofal's controls could not be shown.\n"
                                                  "Close this window and open it again.";
    const juce::Colour messageGround { 0xff1a1410 };
    const juce::Colour messageText   { 0xffb0a590 };
}

//==============================================================================
KryofalAudioProcessorEditor::KryofalAudioProcessorEditor (KryofalAudioProcessor& p)
    : AudioProcessorEditor (&p),
      audioProcessor (p)
{
    // Each relay's name is its parameter ID; the page finds its control by it.
    thresholdRelay  = std::make_unique<juce::WebSliderRelay>       ("THRESHOLD");
    driftRelay      = std::make_unique<juce::WebSliderRelay>       ("DRIFT");
    grainSizeRelay  = std::make_unique<juce::WebSliderRelay>       ("GRAIN_SIZE");
    grainCountRelay = std::make_unique<juce::WebSliderRelay>       ("GRAIN_COUNT");
    mixRelay        = std::make_unique<juce::WebSliderRelay>       ("MIX");
    detuneRelay     = std::make_unique<juce::WebSliderRelay>       ("DETUNE");
    freezeRelay     = std::make_unique<juce::WebToggleButtonRelay> ("FREEZE");
    reverseRelay    = std::make_unique<juce::WebToggleButtonRelay> ("REVERSE");
    modeRelay       = std::make_unique<juce::WebComboBoxRelay>     ("MODE");
    lfoRateRelay    = std::make_unique<juce::WebSliderRelay>       ("LFO_RATE");
    lfoDepthRelay   = std::make_unique<juce::WebSliderRelay>       ("LFO_DEPTH");
    lfoShapeRelay   = std::make_unique<juce::WebComboBoxRelay>     ("LFO_SHAPE");

    // A plug-in may not write to WebView2's default user data location, so the
    // browser keeps its data in the temporary directory. Both settings only
    // matter on Windows; the other platforms' browsers ignore them.
    const auto options = juce::WebBrowserComponent::Options {}
                             .withBackend (juce::WebBrowserComponent::Options::Backend::webview2)
                             .withWinWebView2Options (juce::WebBrowserComponent::Options::WinWebView2 {}
                                                          .withUserDataFolder (juce::File::getSpecialLocation (juce::File::tempDirectory)))
                             .withNativeIntegrationEnabled()
                             .withResourceProvider ([] (const juce::String& path) { return provideResource (path); })
                             .withOptionsFrom (*thresholdRelay)
                             .withOptionsFrom (*driftRelay)
                             .withOptionsFrom (*grainSizeRelay)
                             .withOptionsFrom (*grainCountRelay)
                             .withOptionsFrom (*mixRelay)
                             .withOptionsFrom (*detuneRelay)
                             .withOptionsFrom (*freezeRelay)
                             .withOptionsFrom (*reverseRelay)
                             .withOptionsFrom (*modeRelay)
                             .withOptionsFrom (*lfoRateRelay)
                             .withOptionsFrom (*lfoDepthRelay)
                             .withOptionsFrom (*lfoShapeRelay);

    keepBrowserEngineLoaded();
    webView = std::make_unique<juce::WebBrowserComponent> (options);

    // Every ID names one of the processor's parameters, so no lookup can fail.
    auto& parameters = audioProcessor.parameters;

    thresholdAttachment  = std::make_unique<juce::WebSliderParameterAttachment>       (*parameters.getParameter ("THRESHOLD"),   *thresholdRelay,  nullptr);
    driftAttachment      = std::make_unique<juce::WebSliderParameterAttachment>       (*parameters.getParameter ("DRIFT"),       *driftRelay,      nullptr);
    grainSizeAttachment  = std::make_unique<juce::WebSliderParameterAttachment>       (*parameters.getParameter ("GRAIN_SIZE"),  *grainSizeRelay,  nullptr);
    grainCountAttachment = std::make_unique<juce::WebSliderParameterAttachment>       (*parameters.getParameter ("GRAIN_COUNT"), *grainCountRelay, nullptr);
    mixAttachment        = std::make_unique<juce::WebSliderParameterAttachment>       (*parameters.getParameter ("MIX"),         *mixRelay,        nullptr);
    detuneAttachment     = std::make_unique<juce::WebSliderParameterAttachment>       (*parameters.getParameter ("DETUNE"),      *detuneRelay,     nullptr);
    freezeAttachment     = std::make_unique<juce::WebToggleButtonParameterAttachment> (*parameters.getParameter ("FREEZE"),      *freezeRelay,     nullptr);
    reverseAttachment    = std::make_unique<juce::WebToggleButtonParameterAttachment> (*parameters.getParameter ("REVERSE"),     *reverseRelay,    nullptr);
    modeAttachment       = std::make_unique<juce::WebComboBoxParameterAttachment>     (*parameters.getParameter ("MODE"),        *modeRelay,       nullptr);
    lfoRateAttachment    = std::make_unique<juce::WebSliderParameterAttachment>       (*parameters.getParameter ("LFO_RATE"),    *lfoRateRelay,    nullptr);
    lfoDepthAttachment   = std::make_unique<juce::WebSliderParameterAttachment>       (*parameters.getParameter ("LFO_DEPTH"),   *lfoDepthRelay,   nullptr);
    lfoShapeAttachment   = std::make_unique<juce::WebComboBoxParameterAttachment>     (*parameters.getParameter ("LFO_SHAPE"),   *lfoShapeRelay,   nullptr);

    // A browser that could not be started would only cover the window in
    // blank white, so it is kept hidden and the editor draws its message
    // instead (see paint). The relays and attachments work all the same; a
    // hidden browser passes nothing on to a page.
    if (webView->isBrowserAvailable())
        addAndMakeVisible (*webView);
    else
        addChildComponent (*webView);

    // Last, so that the resized() this causes finds the browser in place.
    setSize (550, 530);
}

KryofalAudioProcessorEditor::~KryofalAudioProcessorEditor()
{
}

//==============================================================================
void KryofalAudioProcessorEditor::parentHierarchyChanged()
{
    // The page is requested once, the first time the window is really on
    // screen; later re-parenting or hiding never navigates again.
    if (! isShowing())
        return;

    if (webView == nullptr || pageLoaded)
        return;

    webView->goToURL (juce::WebBrowserComponent::getResourceProviderRoot());
    pageLoaded = true;
}

void KryofalAudioProcessorEditor::paint (juce::Graphics& g)
{
    // Where the browser runs, it covers every pixel.
    if (webView->isBrowserAvailable())
        return;

    g.fillAll (messageGround);
    g.setColour (messageText);
    g.setFont (juce::FontOptions (17.0f));
    g.drawFittedText (browserUnavailableMessage, getLocalBounds().reduced (40), juce::Justification::centred, 2);
}

void KryofalAudioProcessorEditor::resized()
{
    if (webView != nullptr)
        webView->setBounds (getLocalBounds());
}
