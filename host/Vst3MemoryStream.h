#pragma once

#include "Vst3Interfaces.h"

#include <atomic>

//==============================================================================
/** An IBStream over a block of memory, through which a host reads a
    component's state and hands it to its controller.
*/
class Vst3MemoryStream final  : public Steinberg::IBStream
{
public:
    /** Made with one reference, which the caller owns (use Steinberg::owned). */
    Vst3MemoryStream() = default;
    explicit Vst3MemoryStream (const juce::MemoryBlock& initialData);
    virtual ~Vst3MemoryStream() = default;

    const juce::MemoryBlock& getData() const noexcept   { return data; }

    Steinberg::tresult PLUGIN_API read (void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesRead) override;
    Steinberg::tresult PLUGIN_API write (void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesWritten) override;
    Steinberg::tresult PLUGIN_API seek (Steinberg::int64 position, Steinberg::int32 mode, Steinberg::int64* result) override;
    Steinberg::tresult PLUGIN_API tell (Steinberg::int64* position) override;

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID interfaceId, void** object) override;
    Steinberg::uint32 PLUGIN_API addRef() override;
    Steinberg::uint32 PLUGIN_API release() override;

private:
    juce::MemoryBlock data;
    size_t position = 0;
    std::atomic<Steinberg::uint32> referenceCount { 1 };

    JUCE_DECLARE_NON_COPYABLE (Vst3MemoryStream)
};
