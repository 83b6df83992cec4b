/*
 * Builds a host-side instance from a loaded module's factory. It finds the first audio-module
 * class, then creates and initialises its component and takes its processor. Unless the component
 * is also the controller, it creates, initialises and connects a separate controller, and then
 * hands that controller the component's state. Flags record what was initialised, so the
 * destructor, which also runs when creation fails partway, terminates just those parts, the
 * controller before the component.
 */
#include "Vst3Instance.h"

#include "Vst3HostApplication.h"
#include "Vst3MemoryStream.h"

using namespace Steinberg;

namespace
{
    bool findAudioModuleClass (IPluginFactory& factory, TUID classId)
    {
        // The first class whose category matches wins; classes whose info cannot be read are
        // skipped.
        for (int32 i = 0; i < factory.countClasses(); ++i)
        {
            PClassInfo info {};

            if (factory.getClassInfo (i, &info) == kResultOk
                && std::strncmp (info.category, kVstAudioEffectClass, PClassInfo::kCategorySize) == 0)
            {
                std::memcpy (classId, info.cid, sizeof (TUID));
                return true;
            }
        }

        return false;
    }

    template <typename Interface>
    IPtr<Interface> createFromFactory (IPluginFactory& factory, const TUID classId)
    {
        void* object = nullptr;

        // The factory takes the class ID as a byte string, not as a TUID.
        if (factory.createInstance (reinterpret_cast<FIDString> (classId), Interface::iid, &object) == kResultOk && object != nullptr)
            return owned (static_cast<Interface*> (object));

        return {};
    }
}

//==============================================================================
juce::Result Vst3Instance::create (const Vst3Module& module, std::unique_ptr<Vst3Instance>& result)
{
    // result is emptied first, so after any failure it holds no instance.
    result.reset();

    auto* factory = module.getFactory();

    if (factory == nullptr)
        return juce::Result::fail ("the module is not loaded");

    // Each early return below destroys this partly built instance, and its destructor undoes only
    // the steps flagged as done.
    std::unique_ptr<Vst3Instance> instance (new Vst3Instance());
    instance->hostApplication = owned (static_cast<Vst::IHostApplication*> (new Vst3HostApplication()));

    // Only a factory that offers IPluginFactory3 is given the host context here; the component and
    // controller get it through initialize in any case.
    if (auto factory3 = FUnknownPtr<IPluginFactory3> (factory))
        factory3->setHostContext (instance->hostApplication.get());

    if (! findAudioModuleClass (*factory, instance->componentClassId))
        return juce::Result::fail (module.getFile().getFullPathName().quoted() + " offers no audio module class");

    instance->component = createFromFactory<Vst::IComponent> (*factory, instance->componentClassId);

    if (instance->component == nullptr)
        return juce::Result::fail ("the module could not create its audio module");

    if (instance->component->initialize (instance->hostApplication.get()) != kResultOk)
        return juce::Result::fail ("the audio module refused to initialise");

    instance->componentInitialised = true;
    instance->audioProcessor = FUnknownPtr<Vst::IAudioProcessor> (instance->component.get());

    if (instance->audioProcessor == nullptr)
        return juce::Result::fail ("the audio module offers no audio processing");

    // A module may make one object both component and controller; most make two.
    instance->controller = FUnknownPtr<Vst::IEditController> (instance->component.get());

    if (instance->controller == nullptr)
    {
        TUID controllerClassId {};

        if (instance->component->getControllerClassId (controllerClassId) != kResultOk)
            return juce::Result::fail ("the audio module names no edit controller");

        instance->controller = createFromFactory<Vst::IEditController> (*factory, controllerClassId);

        if (instance->controller == nullptr)
            return juce::Result::fail ("the module could not create its edit controller");

        // Set before initialize so that the destructor knows the controller is its own object; it
        // terminates it only once controllerInitialised is also set.
        instance->controllerIsSeparate = true;

        if (instance->controller->initialize (instance->hostApplication.get()) != kResultOk)
            return juce::Result::fail ("the edit controller refused to initialise");

        instance->controllerInitialised = true;

        instance->componentConnection = FUnknownPtr<Vst::IConnectionPoint> (instance->component.get());
        instance->controllerConnection = FUnknownPtr<Vst::IConnectionPoint> (instance->controller.get());

        // The two are connected only if both sides offer a connection point, and each side is told
        // of the other.
        if (instance->componentConnection != nullptr && instance->controllerConnection != nullptr)
        {
            instance->componentConnection->connect (instance->controllerConnection.get());
            instance->controllerConnection->connect (instance->componentConnection.get());
        }
    }

    // A host hands the controller the component's state, so that both start alike.
    juce::MemoryBlock state;

    // If the component gives no state, the controller keeps its own and creation still succeeds.
    if (instance->readComponentState (state).wasOk())
    {
        auto stream = owned (static_cast<IBStream*> (new Vst3MemoryStream (state)));
        instance->controller->setComponentState (stream.get());
    }

    // The controller's unit information is preferred; the component's is used only when the
    // controller has none.
    instance->unitInfo = FUnknownPtr<Vst::IUnitInfo> (instance->controller.get());

    if (instance->unitInfo == nullptr)
        instance->unitInfo = FUnknownPtr<Vst::IUnitInfo> (instance->component.get());

    result = std::move (instance);
    return juce::Result::ok();
}

Vst3Instance::~Vst3Instance()
{
    // Connections are undone first, while both objects are still alive and initialised.
    if (componentConnection != nullptr && controllerConnection != nullptr)
    {
        componentConnection->disconnect (controllerConnection.get());
        controllerConnection->disconnect (componentConnection.get());
    }

    componentConnection = nullptr;
    controllerConnection = nullptr;
    unitInfo = nullptr;

    // A controller that is the component itself is terminated only once, with the component below.
    if (controllerIsSeparate && controllerInitialised)
        controller->terminate();

    controller = nullptr;
    audioProcessor = nullptr;

    if (componentInitialised)
        component->terminate();

    component = nullptr;
    // The host context goes last, since both objects were initialised with it.
    hostApplication = nullptr;
}

juce::Result Vst3Instance::readComponentState (juce::MemoryBlock& state) const
{
    auto* stream = new Vst3MemoryStream();
    // The owned reference releases the stream on return; the raw pointer is kept to reach getData,
    // which IBStream lacks.
    auto streamReference = owned (static_cast<IBStream*> (stream));

    if (component->getState (stream) != kResultOk)
        return juce::Result::fail ("the audio module would not give its state");

    // The bytes are copied out, so the state outlives the stream.
    state = stream->getData();
    return juce::Result::ok();
}
