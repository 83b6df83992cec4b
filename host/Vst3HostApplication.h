#pragma once

#include "Vst3Interfaces.h"

#include <atomic>

//==============================================================================
/** The host context handed to a VST3 factory, component and controller: it
    tells them the host's name. It creates no host objects (messages, attribute
    lists), which the interface allows; a component and controller that live in
    one process talk to each other directly.
*/
class Vst3HostApplication final  : public Steinberg::Vst::IHostApplication
{
public:
    /** Made with one reference, which the caller owns (use Steinberg::owned). */
    Vst3HostApplication() = default;
    virtual ~Vst3HostApplication() = default;

    Steinberg::tresult PLUGIN_API getName (Steinberg::Vst::String128 name) override;
    Steinberg::tresult PLUGIN_API createInstance (Steinberg::TUID classId, Steinberg::TUID interfaceId, void** object) override;

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID interfaceId, void** object) override;
    Steinberg::uint32 PLUGIN_API addRef() override;
    Steinberg::uint32 PLUGIN_API release() override;

private:
    std::atomic<Steinberg::uint32> referenceCount { 1 };

    JUCE_DECLARE_NON_COPYABLE (Vst3HostApplication)
};
