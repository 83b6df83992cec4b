#pragma once

#include "Vst3Module.h"

#include <array>
#include <memory>

//==============================================================================
/** One instance of a module's audio effect as a VST3 host holds it: the
    component (the audio side) and its edit controller, both created through
    the factory, initialised with the host's context and connected to each
    other, with the controller brought up to the component's state.

    The instance must be destroyed before its module is closed; it disconnects,
    terminates and releases the controller before the component.
*/
class Vst3Instance
{
public:
    ~Vst3Instance();

    /** Creates the module's first audio-module class ("Audio Module Class") and
        its controller.
    */
    static juce::Result create (const Vst3Module& module, std::unique_ptr<Vst3Instance>& result);

    Steinberg::Vst::IComponent& getComponent() const noexcept               { return *component; }
    Steinberg::Vst::IEditController& getController() const noexcept         { return *controller; }

    /** The component's processing interface; every audio effect has one. */
    Steinberg::Vst::IAudioProcessor& getAudioProcessor() const noexcept     { return *audioProcessor; }

    /** The controller's unit information, or the component's, or none. */
    Steinberg::Vst::IUnitInfo* getUnitInfo() const noexcept                 { return unitInfo.get(); }

    const Steinberg::TUID& getComponentClassId() const noexcept             { return componentClassId; }

    /** The component's state, as IComponent::getState writes it. */
    juce::Result readComponentState (juce::MemoryBlock& state) const;

private:
    Vst3Instance() = default;

    Steinberg::IPtr<Steinberg::Vst::IHostApplication> hostApplication;
    Steinberg::IPtr<Steinberg::Vst::IComponent> component;
    Steinberg::IPtr<Steinberg::Vst::IEditController> controller;
    Steinberg::IPtr<Steinberg::Vst::IAudioProcessor> audioProcessor;
    Steinberg::IPtr<Steinberg::Vst::IUnitInfo> unitInfo;
    Steinberg::IPtr<Steinberg::Vst::IConnectionPoint> componentConnection, controllerConnection;
    Steinberg::TUID componentClassId {};
    bool componentInitialised = false;
    bool controllerIsSeparate = false;
    bool controllerInitialised = false;

    JUCE_DECLARE_NON_COPYABLE (Vst3Instance)
};
