#pragma once

#include "ChunkStream.h"
#include "StateTestSupport.h"

#include <PluginBundle.h>
#include <Vst3Instance.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <random>
#include <vector>

#include <time.h>

// What the bundle fuzz test needs around its families of damage: the chunk's
// layout and the pieces it is built from, and the fuzzer that loads each case
// into the real bundle and checks what the load did.
namespace StateTest
{
    inline const std::string privateDataMagic = "JUCEPrivateData";
    inline constexpr auto slowestAllowed = std::chrono::milliseconds (50);

    /** The processor time this thread has used: a load that loops or reads far
        too much shows in it, while time the machine gives to other work does not.
    */
    inline std::chrono::nanoseconds threadTime()
    {
        timespec now {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
        return std::chrono::seconds (now.tv_sec) + std::chrono::nanoseconds (now.tv_nsec);
    }

    //==============================================================================
    /** What the host sees of an instance: every parameter's normalised value as
        the controller reports it, and the chunk the component saves.
    */
    struct Observed
    {
        std::vector<double> values;     // in the controller's order; Bypass among them
        std::string chunk;

        bool operator== (const Observed& other) const  { return values == other.values && chunk == other.chunk; }
    };

    /** Where the parts of a chunk the bundle saved lie. */
    struct ChunkLayout
    {
        explicit ChunkLayout (const std::string& chunk)
            : processorSize (8 + (size_t) readLittleEndian32 (chunk.data(), 4) + 1),
              privateStart (processorSize + 8),
              sizeFieldStart (chunk.size() - privateDataMagic.size() - 8),
              magicStart (chunk.size() - privateDataMagic.size()),
              privateSize (sizeFieldStart - privateStart)
        {
        }

        size_t processorSize, privateStart, sizeFieldStart, magicStart, privateSize;
    };

    inline void writeLittleEndian64 (std::string& bytes, size_t offset, uint64_t value)
    {
        writeLittleEndian32 (bytes, offset, (uint32_t) value);
        writeLittleEndian32 (bytes, offset + 4, (uint32_t) (value >> 32));
    }

    /** The trailer the framework writes after the processor's bytes, holding the given private block. */
    inline std::string trailer (const std::string& privateBlock)
    {
        std::string bytes (8, '\0');
        bytes += privateBlock;
        bytes += std::string (8, '\0');
        writeLittleEndian64 (bytes, bytes.size() - 8, privateBlock.size());
        return bytes + privateDataMagic;
    }

    inline std::string privateBlockHolding (const juce::ValueTree& tree)
    {
        juce::MemoryOutputStream out;
        tree.writeToStream (out);
        return { static_cast<const char*> (out.getData()), out.getDataSize() };
    }

    inline std::string privateBlockWithBypass (bool bypassed)
    {
        juce::ValueTree tree ("JUCEPrivateData");
        tree.setProperty ("Bypass", bypassed, nullptr);
        return privateBlockHolding (tree);
    }

    // The binary forms that ValueTree and var write, for blocks built by hand.
    inline std::string compressedInt (int64_t value)
    {
        const auto magnitude = (uint64_t) (value < 0 ? -value : value);
        std::string bytes (1, '\0');

        for (auto v = magnitude; v > 0; v >>= 8)
            bytes += (char) (v & 0xff);

        bytes[0] = (char) ((bytes.size() - 1) | (value < 0 ? 0x80 : 0));
        return bytes;
    }

    inline std::string text (const std::string& s)   { return s + std::string (1, '\0'); }
    inline std::string boolVar (bool b)              { return compressedInt (1) + (char) (b ? 2 : 3); }

    //==============================================================================
    /** What a case must do to the instance, when the damage decides it. */
    enum class Outcome
    {
        any,                // only the checks every case gets
        unchanged,          // nothing changes: not a value, not a byte of the saved chunk
        valuesTaken,        // the base's values are taken; Bypass stays, or is what a damaged block says
        all,                // the base's values and Bypass are taken
        bypassTaken,        // the base's Bypass is taken; the values are the processor's to decide
        valuesOnly,         // the base's values are taken, Bypass stays
        bypassOnly          // only Bypass is taken from the base
    };

    //==============================================================================
    class BundleFuzzer
    {
    public:
        BundleFuzzer()
        {
            const auto seedText = juce::SystemStats::getEnvironmentVariable ("KRYOFAL_FUZZ_SEED", "20240611");
            seed = (uint32_t) seedText.getLargeIntValue();
            random.seed (seed);

            PluginBundle bundle;
            const auto located = PluginBundle::locate (KRYOFAL_VST3_PATH, bundle);
            EXPECT_TRUE (located.wasOk()) << located.getErrorMessage();

            if (const auto opened = module.open (bundle.getModuleFile()); ! opened.wasOk())
            {
                ADD_FAILURE() << opened.getErrorMessage();
                return;
            }

            if (const auto created = Vst3Instance::create (module, instance); ! created.wasOk())
            {
                ADD_FAILURE() << created.getErrorMessage();
                return;
            }

            findParameters();

            // The bases are states the bundle saved: a fresh instance's, and one
            // with every value and Bypass changed. The instance holds a third
            // state, unlike either in its values and in Bypass, so that every
            // case shows what it took.
            bases.push_back (observe().chunk);
            bases.push_back (storeThroughBundle (0.37f, true));
            heldStates.push_back (storeThroughBundle (0.71f, true));
            heldStates.push_back (storeThroughBundle (0.71f, false));

            for (auto& held : heldStates)
            {
                load (held);
                heldObserved.push_back (observe());
            }

            for (auto& base : bases)
            {
                load (base);
                baseObserved.push_back (observe());
            }

            hold (0);
        }

        ~BundleFuzzer()
        {
            instance.reset();
            module.close();
        }

        bool isReady() const                { return instance != nullptr && parameterIds.size() == 13; }

        uint32_t nextRaw()                  { return (uint32_t) random(); }
        uint32_t next (uint32_t bound)      { return bound == 0 ? 0 : nextRaw() % bound; }
        bool chance (uint32_t percent)      { return next (100) < percent; }

        const std::vector<std::string>& getBases() const  { return bases; }

        //==============================================================================
        /** Loads a changed copy of bases[baseIndex] into an instance that holds
            the other state, and checks what it did.
        */
        void feed (const char* family, size_t baseIndex, const std::string& chunk, Outcome outcome)
        {
            if (failures >= maxFailures)
                return;

            auto& counts = families[family];
            ++counts.cases;
            ++totalCases;

            // The held state's Bypass is the opposite of the base's.
            const size_t heldIndex = baseIndex == 1 ? 1 : 0;
            const auto& before = heldObserved[heldIndex];
            const auto& base = baseObserved[baseIndex];

            if (heldIndex != currentlyHeld)
                hold (heldIndex);

            const auto started = threadTime();
            load (chunk);
            const auto elapsed = threadTime() - started;

            const auto after = observe();
            const auto describe = [&]
            {
                return std::string (family) + " case " + std::to_string (counts.cases) + " on base " + std::to_string (baseIndex)
                     + ", " + std::to_string (chunk.size()) + " bytes: " + StateTest::printable (chunk, 1600);
            };

            if (elapsed > slowest)
            {
                slowest = elapsed;
                slowestCase = std::string (family) + " case " + std::to_string (counts.cases) + " (" + std::to_string (chunk.size()) + " bytes)";
            }

            if (elapsed > slowestAllowed)
                fail ("took the processor " + std::to_string (std::chrono::duration<double, std::milli> (elapsed).count()) + " ms: " + describe());

            checkOnGrid (after, describe);

            const auto unchanged = after == before;
            const auto valuesTaken = valuesWithoutBypass (after) == valuesWithoutBypass (base);
            const auto bypassTaken = juce::exactlyEqual (bypassOf (after), bypassOf (base));

            if (unchanged)
                ++counts.unchanged;

            bool expected = true;

            switch (outcome)
            {
                case Outcome::any:              break;
                case Outcome::unchanged:        expected = unchanged; break;
                case Outcome::valuesTaken:      expected = valuesTaken; break;
                case Outcome::all:              expected = valuesTaken && bypassTaken; break;
                case Outcome::bypassTaken:      expected = bypassTaken; break;
                case Outcome::valuesOnly:       expected = valuesTaken && juce::exactlyEqual (bypassOf (after), bypassOf (before)); break;
                case Outcome::bypassOnly:       expected = bypassTaken && valuesWithoutBypass (after) == valuesWithoutBypass (before); break;
            }

            if (! expected)
                fail ("the load did not do what this chunk must do (" + describeOutcome (outcome) + "): " + describe()
                      + "\n  values before: " + describeValues (before) + "\n  values after:  " + describeValues (after)
                      + "\n  base values:   " + describeValues (base));

            // Back to the held state for the next case; a load of a state the
            // bundle saved must always restore it exactly.
            if (! unchanged && ! hold (heldIndex))
                fail ("the held state did not restore after: " + describe());
        }

        void printSummary() const
        {
            std::cout << "[ fuzz     ] seed " << seed << " (KRYOFAL_FUZZ_SEED)" << std::endl;

            for (auto& [name, counts] : families)
                std::cout << "[ fuzz     ] " << name << ": " << counts.cases << " cases, " << counts.unchanged << " changed nothing" << std::endl;

            std::cout << "[ fuzz     ] " << totalCases << " cases in all; slowest load "
                      << std::chrono::duration<double, std::milli> (slowest).count() << " ms of processor time (" << slowestCase << ")" << std::endl;
        }

        /** Loads a chunk through a stream that hands out at most so many bytes a
            read, and tells whether the instance then observes as after loading
            the same chunk whole.
        */
        bool loadsAlikeInPieces (const std::string& chunk, int maxBytesPerRead, bool knowsSize)
        {
            load (heldStates[0]);
            load (chunk);
            const auto whole = observe();

            hold (0);
            load (chunk, maxBytesPerRead, knowsSize);
            const auto inPieces = observe();
            hold (0);
            return inPieces == whole && ! (whole == heldObserved[0]);
        }

    private:
        bool hold (size_t heldIndex)
        {
            load (heldStates[heldIndex]);
            currentlyHeld = heldIndex;
            return observe() == heldObserved[heldIndex];
        }

        struct FamilyCounts
        {
            int cases = 0, unchanged = 0;
        };

        void fail (const std::string& message)
        {
            ++failures;
            ADD_FAILURE() << message;
        }

        //==============================================================================
        void findParameters()
        {
            auto& controller = instance->getController();

            for (int32 i = 0; i < controller.getParameterCount(); ++i)
            {
                Vst::ParameterInfo info {};
                controller.getParameterInfo (i, info);
                parameterIds.push_back (info.id);

                const auto title = juce::String (juce::CharPointer_UTF16 ((const juce::CharPointer_UTF16::CharType*) info.title));
                juce::RangedAudioParameter* match = nullptr;

                for (auto* id : parameterIds12)
                    if (parameter (reference, id).getName (128) == title)
                        match = &parameter (reference, id);

                if (match == nullptr && (info.flags & Vst::ParameterInfo::kIsBypass) != 0)
                    bypassIndex = (size_t) i;

                ranges.push_back (match);
            }

            EXPECT_EQ (parameterIds.size(), 13u);
            EXPECT_EQ (std::count (ranges.begin(), ranges.end(), nullptr), 1) << "twelve parameters and Bypass";
        }

        /** Sets every parameter at this normalised position in a processor of our
            own, frames its bytes with the framework's trailer, loads that into
            the bundle and returns the chunk the bundle then saves.
        */
        std::string storeThroughBundle (float position, bool bypassed)
        {
            KryofalAudioProcessor source;

            for (auto* id : parameterIds12)
                parameter (source, id).setValueNotifyingHost (position);

            load (save (source) + trailer (privateBlockWithBypass (bypassed)));
            return observe().chunk;
        }

        void load (const std::string& chunk, int maxBytesPerRead = std::numeric_limits<int>::max(), bool knowsSize = true)
        {
            {
                auto stream = owned (static_cast<IBStream*> (new ChunkStream (chunk, maxBytesPerRead, knowsSize)));
                instance->getComponent().setState (stream.get());
            }

            // A host then brings the controller up to the component's state.
            auto stream = owned (static_cast<IBStream*> (new ChunkStream (chunk, maxBytesPerRead, knowsSize)));
            instance->getController().setComponentState (stream.get());
        }

        Observed observe()
        {
            Observed o;

            for (auto id : parameterIds)
                o.values.push_back (instance->getController().getParamNormalized (id));

            juce::MemoryBlock state;
            EXPECT_TRUE (instance->readComponentState (state).wasOk());
            o.chunk = toBytes (state);
            return o;
        }

        //==============================================================================
        template <typename Describe>
        void checkOnGrid (const Observed& o, const Describe& describe)
        {
            for (size_t i = 0; i < o.values.size(); ++i)
            {
                const auto v = o.values[i];

                if (ranges[i] == nullptr)
                {
                    if (! juce::exactlyEqual (v, 0.0) && ! juce::exactlyEqual (v, 1.0))
                        fail ("Bypass reads " + std::to_string (v) + ": " + describe());
                }
                else if (! (v >= 0.0 && v <= 1.0) || ! isOnGridWithinRange (*ranges[i], ranges[i]->convertFrom0to1 ((float) v)))
                {
                    fail (ranges[i]->getName (128).toStdString() + " reads " + std::to_string (v) + ", off its grid: " + describe());
                }
            }
        }

        std::vector<double> valuesWithoutBypass (const Observed& o) const
        {
            auto values = o.values;
            values.erase (values.begin() + (std::ptrdiff_t) bypassIndex);
            return values;
        }

        double bypassOf (const Observed& o) const   { return o.values[bypassIndex]; }

        static std::string describeValues (const Observed& o)
        {
            std::string s;

            for (auto v : o.values)
                s += std::to_string (v) + " ";

            return s;
        }

        static std::string describeOutcome (Outcome outcome)
        {
            switch (outcome)
            {
                case Outcome::any:              return "anything on the grid";
                case Outcome::unchanged:        return "change nothing";
                case Outcome::valuesTaken:      return "take all the base's values";
                case Outcome::all:              return "take the base's values and Bypass";
                case Outcome::bypassTaken:      return "take the base's Bypass";
                case Outcome::valuesOnly:       return "take the base's values, keep Bypass";
                case Outcome::bypassOnly:       return "take only the base's Bypass";
            }

            return {};
        }

        //==============================================================================
        static constexpr auto& parameterIds12 = StateTest::parameterIds;

        Vst3Module module;
        std::unique_ptr<Vst3Instance> instance;
        KryofalAudioProcessor reference;       // for the parameters' ranges only

        std::vector<Vst::ParamID> parameterIds;
        std::vector<juce::RangedAudioParameter*> ranges;   // null for Bypass
        size_t bypassIndex = 0;

        std::vector<std::string> bases, heldStates;
        std::vector<Observed> baseObserved, heldObserved;
        size_t currentlyHeld = 0;

        uint32_t seed = 0;
        std::mt19937 random;
        std::map<std::string, FamilyCounts> families;
        int totalCases = 0, failures = 0;
        std::chrono::nanoseconds slowest {};
        std::string slowestCase;
        static constexpr int maxFailures = 25;
    };

}
