/*
 * Answers a plug-in's queries for the host context: it reports the host's name, creates no objects
 * for the plug-in, and lives by reference counting, deleting itself when the last reference is
 * released.
 */
#include "Vst3HostApplication.h"

using namespace Steinberg;

tresult PLUGIN_API Vst3HostApplication::getName (Vst::String128 name)
{
    // The UTF-16 form points into the string, which must outlive the copy.
    const juce::String hostNameText ("kryofal-host");
    const auto hostName = hostNameText.toUTF16();
    // A String128 holds 128 units, so at most 127 are copied, which leaves room for the terminator
    // written after them.
    const auto length = juce::jmin ((int) hostName.length(), 127);

    for (int i = 0; i < length; ++i)
        name[i] = (Vst::TChar) hostName[i];

    name[length] = 0;
    return kResultOk;
}

tresult PLUGIN_API Vst3HostApplication::createInstance (TUID, TUID, void** object)
{
    if (object != nullptr)
        *object = nullptr;

    return kNotImplemented;
}

tresult PLUGIN_API Vst3HostApplication::queryInterface (const TUID interfaceId, void** object)
{
    if (object == nullptr)
        return kInvalidArgument;

    const auto requested = FUID::fromTUID (interfaceId);

    if (requested == FUnknown::iid || requested == Vst::IHostApplication::iid)
    {
        // The reference handed out belongs to the caller, who must release it.
        addRef();
        *object = static_cast<Vst::IHostApplication*> (this);
        return kResultOk;
    }

    *object = nullptr;
    return kNoInterface;
}

uint32 PLUGIN_API Vst3HostApplication::addRef()
{
    return ++referenceCount;
}

uint32 PLUGIN_API Vst3HostApplication::release()
{
    const auto remaining = --referenceCount;

    if (remaining == 0)
        delete this;

    return remaining;
}
