#include "EngineProbe.h"

#include <gtest/gtest.h>

#include <cerrno>

// processBlock runs on the host's audio thread and must never allocate, in any
// state: live, frozen, releasing, in Threshold mode, across grain geometry
// changes, reverse, every LFO shape, short and long blocks, mono and stereo.
//
// This program replaces the C allocator's entry points with ones that count
// the calls made on the test's own thread while counting is on (operator new
// and the framework's heap blocks all come down to them), and hands every call
// on to the C library.

extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
    void* __libc_valloc (size_t);
    void* __libc_pvalloc (size_t);
    void __libc_free (void*);
}

namespace
{
    thread_local bool countingOnThisThread = false;
    thread_local int allocationsOnThisThread = 0;

    void noteAllocation()
    {
        if (countingOnThisThread)
            ++allocationsOnThisThread;
    }

    // Counts the allocations made on this thread while it lives.
    struct AllocationCounter
    {
        AllocationCounter()    { allocationsOnThisThread = 0; countingOnThisThread = true; }
        ~AllocationCounter()   { countingOnThisThread = false; }
        int count() const      { return allocationsOnThisThread; }
    };
}

extern "C"
{
    void* malloc (size_t size)                      { noteAllocation(); return __libc_malloc (size); }
    void* calloc (size_t count, size_t size)        { noteAllocation(); return __libc_calloc (count, size); }
    void* realloc (void* pointer, size_t size)      { noteAllocation(); return __libc_realloc (pointer, size); }
    void* memalign (size_t alignment, size_t size)  { noteAllocation(); return __libc_memalign (alignment, size); }
    void* aligned_alloc (size_t alignment, size_t size) { noteAllocation(); return __libc_memalign (alignment, size); }
    void* valloc (size_t size)                      { noteAllocation(); return __libc_valloc (size); }
    void* pvalloc (size_t size)                     { noteAllocation(); return __libc_pvalloc (size); }
    void free (void* pointer)                       { __libc_free (pointer); }

    int posix_memalign (void** result, size_t alignment, size_t size)
    {
        noteAllocation();
        *result = __libc_memalign (alignment, size);
        return *result != nullptr ? 0 : ENOMEM;
    }
}

namespace
{
    struct Step
    {
        const char* what;
        int blocks;
        std::initializer_list<EngineTest::Setting> settings;
    };

    // Processes the steps in blocks of varying size (up to maxBlockSize);
    // returns the allocations counted inside processBlock alone.
    int allocationsWhileProcessing (int numChannels, int maxBlockSize, std::initializer_list<Step> steps)
    {
        auto processor = EngineTest::makePrepared (48000.0, maxBlockSize, numChannels, 3,
                                                   { { "GRAIN_COUNT", 32.0f }, { "DRIFT", 60.0f } });

        // Blocks made beforehand, so that only processBlock runs while counting.
        std::vector<juce::AudioBuffer<float>> blocks;
        juce::Random sizes (11);

        for (int b = 0, start = 0; b < 64; ++b)
        {
            const int size = b % 7 == 0 ? maxBlockSize : 1 + sizes.nextInt (maxBlockSize);
            blocks.push_back (EngineTest::makeBlock (numChannels, start, size, [] (int index, int channel)
            {
                // Loud and quiet passages, for Threshold mode.
                return ((index / 20000) % 2 == 0 ? 1.0f : 0.001f) * EngineTest::toneAndNoise (index, channel);
            }));
            start += size;
        }

        juce::MidiBuffer midi;
        int allocations = 0;
        size_t next = 0;

        for (const auto& step : steps)
        {
            for (const auto& setting : step.settings)
                EngineTest::setParameter (*processor, setting.id, setting.value);

            for (int b = 0; b < step.blocks; ++b)
            {
                auto& block = blocks[next++ % blocks.size()];
                AllocationCounter counter;
                processor->processBlock (block, midi);
                allocations += counter.count();
            }
        }

        return allocations;
    }
}

TEST (ProcessBlock, CountingSeesAnAllocation)
{
    AllocationCounter counter;
    auto* memory = new std::vector<int> (100);
    delete memory;
    EXPECT_GE (counter.count(), 2);
}

TEST (ProcessBlock, NeverAllocatesInAnyState)
{
    for (const int numChannels : { 1, 2 })
    {
        for (const int maxBlockSize : { 64, 1024 })
        {
            const int allocations = allocationsWhileProcessing (numChannels, maxBlockSize, {
                { "live",                      400, {} },
                { "frozen",                    800, { { "FREEZE", 1.0f } } },
                { "frozen, reversed",          200, { { "REVERSE", 1.0f }, { "LFO_SHAPE", 1.0f } } },
                { "frozen, fewer and shorter", 200, { { "GRAIN_COUNT", 5.0f }, { "GRAIN_SIZE", 60.0f } } },
                { "frozen, random LFO",        200, { { "LFO_SHAPE", 2.0f }, { "LFO_RATE", 10.0f } } },
                { "frozen, longest grains",    200, { { "GRAIN_SIZE", 1000.0f }, { "GRAIN_COUNT", 32.0f } } },
                { "releasing",                 400, { { "FREEZE", 0.0f } } },
                { "threshold mode",            800, { { "MODE", 1.0f }, { "THRESHOLD", -30.0f } } },
                { "mix",                       100, { { "MIX", 30.0f } } },
            });

            EXPECT_EQ (allocations, 0) << numChannels << " channels, blocks up to " << maxBlockSize;
        }
    }
}
