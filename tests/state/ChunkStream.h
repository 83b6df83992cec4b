/*
 * Serves a fixed byte string to readers of Steinberg's IBStream, handing out at most
 * maxBytesPerRead bytes per read call however many are asked for, so a reader must loop until it
 * gets zero. The stream is read-only: write and setStreamSize report kNotImplemented.
 * ISizeableStream is offered through queryInterface only when knowsSize is set, though
 * getStreamSize answers with the full byte count either way. The reference count starts at one for
 * the creator and release deletes the object at zero, so an instance must be created with new.
 */
#pragma once

#include <Vst3Interfaces.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

namespace StateTest
{
    using namespace Steinberg;

    /** A host's state stream: it knows its size, as the streams of DAWs do, and
        can hand its bytes out a few at a time.
    */
    class ChunkStream final  : public IBStream,
                               public ISizeableStream
    {
    public:
        ChunkStream (const std::string& bytesIn, int maxBytesPerReadIn, bool knowsSizeIn)
            : bytes (bytesIn), maxBytesPerRead (maxBytesPerReadIn), knowsSize (knowsSizeIn) {}

        virtual ~ChunkStream() = default;

        tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numBytesRead) override
        {
            /* Seek may leave position past the end, so the remaining count is clamped at zero
               instead of going negative. */
            const auto available = std::max ((int64) 0, (int64) bytes.size() - position);
            /* Takes the smallest of the request, the per-call cap and what remains, floored at
               zero so a negative request copies nothing; for example 10 bytes, a cap of 4,
               position 8 and a request of 100 give 2. */
            const auto count = (size_t) std::max ((int64) 0, std::min ({ (int64) numBytes, (int64) maxBytesPerRead, available }));

            if (count > 0)
                std::memcpy (buffer, bytes.data() + position, count);

            position += (int64) count;

            if (numBytesRead != nullptr)
                *numBytesRead = (int32) count;

            /* The end of the data shows as a count of zero with kResultOk, not as an error. */
            return kResultOk;
        }

        tresult PLUGIN_API write (void*, int32, int32*) override   { return kNotImplemented; }

        tresult PLUGIN_API seek (int64 offset, int32 mode, int64* result) override
        {
            /* Any mode other than kIBSeekSet and kIBSeekCur counts from the end, and a position
               beyond the end is allowed. */
            const auto base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? position : (int64) bytes.size();

            if (base + offset < 0)
                return kInvalidArgument;

            position = base + offset;

            if (result != nullptr)
                *result = position;

            return kResultOk;
        }

        tresult PLUGIN_API tell (int64* result) override
        {
            if (result != nullptr)
                *result = position;

            return kResultOk;
        }

        tresult PLUGIN_API getStreamSize (int64& size) override    { size = (int64) bytes.size(); return kResultOk; }
        tresult PLUGIN_API setStreamSize (int64) override          { return kNotImplemented; }

        tresult PLUGIN_API queryInterface (const TUID interfaceId, void** object) override
        {
            const auto requested = FUID::fromTUID (interfaceId);

            if (requested == FUnknown::iid || requested == IBStream::iid)
                *object = static_cast<IBStream*> (this);
            else if (knowsSize && requested == ISizeableStream::iid)
                *object = static_cast<ISizeableStream*> (this);
            else
                return (*object = nullptr, kNoInterface);

            /* A successful query hands out a new reference, which the caller must release. */
            addRef();
            return kResultOk;
        }

        uint32 PLUGIN_API addRef() override     { return ++referenceCount; }

        uint32 PLUGIN_API release() override
        {
            const auto remaining = --referenceCount;

            if (remaining == 0)
                delete this;

            return remaining;
        }

    private:
        const std::string bytes;
        const int maxBytesPerRead;
        const bool knowsSize;
        int64 position = 0;
        std::atomic<uint32> referenceCount { 1 };
    };

}
