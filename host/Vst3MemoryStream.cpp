/*
 * A reference-counted IBStream over a MemoryBlock. Reads and writes share one position, writes
 * grow the block, and seeks may move the position anywhere from zero upwards, past the end
 * included.
 */
#include "Vst3MemoryStream.h"

using namespace Steinberg;

Vst3MemoryStream::Vst3MemoryStream (const juce::MemoryBlock& initialData)
    : data (initialData)
{
}

tresult PLUGIN_API Vst3MemoryStream::read (void* buffer, int32 numBytes, int32* numBytesRead)
{
    if (numBytesRead != nullptr)
        *numBytesRead = 0;

    if (numBytes < 0 || (buffer == nullptr && numBytes > 0))
        return kInvalidArgument;

    // After a seek the position may lie past the end, so it is clamped first; there, available is
    // 0 and a read yields no bytes yet still succeeds.
    const auto available = data.getSize() - juce::jmin (position, data.getSize());
    const auto count = juce::jmin ((size_t) numBytes, available);

    if (count > 0)
        std::memcpy (buffer, static_cast<const char*> (data.getData()) + position, count);

    position += count;

    if (numBytesRead != nullptr)
        *numBytesRead = (int32) count;

    return kResultOk;
}

tresult PLUGIN_API Vst3MemoryStream::write (void* buffer, int32 numBytes, int32* numBytesWritten)
{
    if (numBytesWritten != nullptr)
        *numBytesWritten = 0;

    if (numBytes < 0 || (buffer == nullptr && numBytes > 0))
        return kInvalidArgument;

    const auto end = position + (size_t) numBytes;

    // New space is zeroed, so a gap left by seeking past the end reads as zeros: with 4 bytes held
    // and the position at 10, writing 2 bytes makes the block 12 bytes long, with bytes 4 to 9
    // zero.
    if (end > data.getSize())
        data.setSize (end, true);

    if (numBytes > 0)
        data.copyFrom (buffer, (int) position, (size_t) numBytes);

    position = end;

    if (numBytesWritten != nullptr)
        *numBytesWritten = numBytes;

    return kResultOk;
}

tresult PLUGIN_API Vst3MemoryStream::seek (int64 offset, int32 mode, int64* result)
{
    int64 base = 0;

    switch (mode)
    {
        case kIBSeekSet:    base = 0; break;
        case kIBSeekCur:    base = (int64) position; break;
        case kIBSeekEnd:    base = (int64) data.getSize(); break;
        default:            return kInvalidArgument;
    }

    // For example, with 100 bytes held, offset -10 from the end gives 90; a target below zero is
    // refused and the position stays where it was.
    const auto target = base + offset;

    if (target < 0)
        return kInvalidArgument;

    position = (size_t) target;

    if (result != nullptr)
        *result = target;

    return kResultOk;
}

tresult PLUGIN_API Vst3MemoryStream::tell (int64* result)
{
    if (result == nullptr)
        return kInvalidArgument;

    *result = (int64) position;
    return kResultOk;
}

tresult PLUGIN_API Vst3MemoryStream::queryInterface (const TUID interfaceId, void** object)
{
    if (object == nullptr)
        return kInvalidArgument;

    const auto requested = FUID::fromTUID (interfaceId);

    if (requested == FUnknown::iid || requested == IBStream::iid)
    {
        addRef();
        *object = static_cast<IBStream*> (this);
        return kResultOk;
    }

    *object = nullptr;
    return kNoInterface;
}

uint32 PLUGIN_API Vst3MemoryStream::addRef()
{
    return ++referenceCount;
}

uint32 PLUGIN_API Vst3MemoryStream::release()
{
    const auto remaining = --referenceCount;

    // The last release deletes the stream, so nothing may use it afterwards.
    if (remaining == 0)
        delete this;

    return remaining;
}
