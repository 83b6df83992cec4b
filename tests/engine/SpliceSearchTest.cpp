#include "EngineProbe.h"
#include "ReferenceEngine.h"

#include "processor/SpliceSearch.h"
#include "processor/VectorTargets.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

// The splice search picks the candidate whose channel means best continue the
// template, keeping the earliest of equals and never a NaN, whether it forms
// everything at once or ahead in pieces, and whether the template searched
// ahead turns out to be the one searched with or not. The processor keeps
// the means and energies it formed from the frozen recording from one grain
// start to the next, forms them ahead of the first search, and searches ahead
// with the template it expects the next grain start to use: whatever
// changes (the direction, the grain geometry, the recording, the channel
// count of the blocks, a new preparation), no search may use what was formed
// for something else, so every output sample stays that of the plain engine.
// Both hold at every instruction set the kernels are compiled for that this
// processor has.

//==============================================================================
namespace VectorTargets
{
    inline void PrintTo (const Target& target, std::ostream* os)
    {
        *os << target.name;
    }
}

namespace
{
    // A small ring: 2 channels of 1024 samples, grains of 256 samples, so
    // M = 64 and 33 candidates, d = -64, -60, ..., 64.
    constexpr int ringLength = 1024;
    constexpr int grainSize = 256;
    constexpr int maxOffset = grainSize / 4;

    float pattern (int j)
    {
        return (float) (std::sin (0.9 * j) * (0.6 + 0.4 * std::cos (0.21 * j + 0.5)));
    }

    enum class Ahead { none, sameTemplate, otherTemplate };

    struct Fixture
    {
        juce::AudioBuffer<float> ring { 2, ringLength };
        float spliceTemplate[SpliceSearch::templateLength] {};
        int nominalStart = 0;
        bool reverse = false;

        Fixture (int start, bool reversed) : nominalStart (start), reverse (reversed)
        {
            ring.clear();

            for (int j = 0; j < SpliceSearch::templateLength; ++j)
                spliceTemplate[j] = pattern (j);
        }

        // Index of term j of the candidate at `offset`, in the grain's direction.
        int termIndex (int offset, int j) const
        {
            const int index = nominalStart + offset + (reverse ? -j : j);
            return ((index % ringLength) + ringLength) % ringLength;
        }

        // Makes the candidate at `offset` read about gain x the template as
        // its channel means: the channels differ by 2 x spread, and only
        // their mean counts. With no spread the means are exactly gain x the
        // template, and a gain that is a power of two scales every sum
        // exactly, so the correlation is exactly that of gain 1.
        void placeCopy (int offset, float gain, float spread = 0.25f)
        {
            for (int j = 0; j < SpliceSearch::templateLength; ++j)
            {
                const float mean = gain * pattern (j);
                ring.setSample (0, termIndex (offset, j), mean + spread);
                ring.setSample (1, termIndex (offset, j), mean - spread);
            }
        }

        SpliceSearch::Key key (std::uint64_t recordingGeneration = 1) const
        {
            SpliceSearch::Key k;
            k.nominalStart = nominalStart;
            k.grainSizeSamples = grainSize;
            k.numChannels = 2;
            k.ringLength = ringLength;
            k.reverse = reverse;
            k.recordingGeneration = recordingGeneration;
            return k;
        }

        // Searches at once, or after forming everything ahead in small
        // pieces with the right template, or with another one.
        int search (Ahead ahead) const
        {
            SpliceSearch search;
            search.prepare (grainSize);

            if (ahead != Ahead::none)
            {
                float expected[SpliceSearch::templateLength];

                for (int j = 0; j < SpliceSearch::templateLength; ++j)
                    expected[j] = ahead == Ahead::sameTemplate ? spliceTemplate[j] : pattern (j + 3);

                search.searchAhead (expected);

                for (int formed = -1, searched = -1;
                     formed != search.candidatesFormed() || searched != search.candidatesSearchedAhead();)
                {
                    formed = search.candidatesFormed();
                    searched = search.candidatesSearchedAhead();
                    search.formAhead (ring, key(), 1, 1000);
                }

                EXPECT_EQ (search.candidatesSearchedAhead(), 33);
            }

            return search.findOffset (ring, key(), spliceTemplate);
        }
    };

    struct FixtureCase
    {
        const char* name;
        bool reverse;
        int nominalStart;
        std::function<void (Fixture&)> build;
        int expectedOffset;
    };

    void PrintTo (const FixtureCase& c, std::ostream* os)
    {
        *os << c.name;
    }

    std::string aheadName (Ahead ahead)
    {
        return ahead == Ahead::none ? "AtOnce" : (ahead == Ahead::sameTemplate ? "AheadRightTemplate" : "AheadOtherTemplate");
    }

    std::string targetName (const VectorTargets::Target& target)
    {
        return target.name;
    }

    class SpliceFixture : public ::testing::TestWithParam<std::tuple<FixtureCase, Ahead, VectorTargets::Target>> {};
}

TEST_P (SpliceFixture, FindsTheKnownOffset)
{
    const auto& c = std::get<0> (GetParam());
    VectorTargets::ScopedTarget target (std::get<2> (GetParam()).bits);
    ASSERT_TRUE (target.runs()) << target.failure();
    Fixture fixture (c.nominalStart, c.reverse);
    c.build (fixture);
    EXPECT_EQ (fixture.search (std::get<1> (GetParam())), c.expectedOffset);
}

// Nominal starts near the ring's end (forward) and its start (reversed), so
// that the candidates read across it.
const FixtureCase fixtureCases[] =
{
    { "SilenceTakesTheFirstCandidate", false, 1000, [] (Fixture&) {}, -maxOffset },
    { "OneCopyForward", false, 1000, [] (Fixture& f) { f.placeCopy (-maxOffset + 4 * 23, 1.0f); }, -maxOffset + 4 * 23 },
    { "OneCopyReversed", true, 20, [] (Fixture& f) { f.placeCopy (-maxOffset + 4 * 9, 1.0f); }, -maxOffset + 4 * 9 },
    { "TheLastCandidate", false, 1000, [] (Fixture& f) { f.placeCopy (maxOffset, 1.0f); }, maxOffset },
    // A copy at twice or half the level correlates exactly as well: the earlier wins.
    { "EqualCorrelationsKeepTheEarliest", false, 500,
      [] (Fixture& f) { f.placeCopy (-maxOffset + 4 * 30, 2.0f, 0.0f); f.placeCopy (-maxOffset + 4 * 20, 1.0f, 0.0f); },
      -maxOffset + 4 * 20 },
    { "EqualCorrelationsKeepTheEarliestReversed", true, 500,
      [] (Fixture& f) { f.placeCopy (-maxOffset + 4 * 5, 2.0f, 0.0f); f.placeCopy (-maxOffset + 4 * 25, 0.5f, 0.0f); },
      -maxOffset + 4 * 5 },
    // A NaN in the best copy makes its correlation NaN, which never wins.
    { "NaNNeverWins", false, 500,
      [] (Fixture& f)
      {
          f.placeCopy (-maxOffset + 4 * 12, 1.0f, 0.0f);
          f.placeCopy (-maxOffset + 4 * 28, 1.0f, 0.0f);
          f.ring.setSample (0, f.termIndex (-maxOffset + 4 * 12, 40), std::numeric_limits<float>::quiet_NaN());
      },
      -maxOffset + 4 * 28 },
};

INSTANTIATE_TEST_SUITE_P (KnownOffsets, SpliceFixture,
                          ::testing::Combine (::testing::ValuesIn (fixtureCases),
                                              ::testing::Values (Ahead::none, Ahead::sameTemplate, Ahead::otherTemplate),
                                              ::testing::ValuesIn (VectorTargets::supported())),
                          [] (const ::testing::TestParamInfo<std::tuple<FixtureCase, Ahead, VectorTargets::Target>>& run)
                          {
                              return std::string (std::get<0> (run.param).name)
                                   + aheadName (std::get<1> (run.param))
                                   + targetName (std::get<2> (run.param));
                          });

//==============================================================================
// What a search keeps belongs to one recording: once the ring has been
// written anew (a new generation), a search from the same nominal start with
// the same settings and template finds what a search from scratch finds.
namespace
{
    class SpliceRecordingGeneration : public ::testing::TestWithParam<VectorTargets::Target> {};
}

TEST_P (SpliceRecordingGeneration, ANewRecordingIsSearchedAfresh)
{
    VectorTargets::ScopedTarget target (GetParam().bits);
    ASSERT_TRUE (target.runs()) << target.failure();

    Fixture fixture (500, false);
    fixture.placeCopy (-maxOffset + 4 * 6, 1.0f);

    SpliceSearch kept;
    kept.prepare (grainSize);
    ASSERT_EQ (kept.findOffset (fixture.ring, fixture.key (1), fixture.spliceTemplate), -maxOffset + 4 * 6);

    fixture.ring.clear();
    fixture.placeCopy (-maxOffset + 4 * 27, 1.0f);
    const int fromScratch = fixture.search (Ahead::none);
    ASSERT_EQ (fromScratch, -maxOffset + 4 * 27);

    EXPECT_EQ (kept.findOffset (fixture.ring, fixture.key (2), fixture.spliceTemplate), fromScratch);
}

// The engine keys its searches with a generation that moves on whenever the
// ring is written or reset, and stands still while it is frozen.
TEST (RecordingGeneration, MovesOnWheneverTheRingIsWrittenOrReset)
{
    auto processor = EngineTest::makePrepared (48000.0, 256);
    KryofalEngineProbe probe (*processor);
    auto generation = probe.recordingGeneration();

    const auto movesOn = [&]
    {
        const auto before = generation;
        generation = probe.recordingGeneration();
        return generation != before;
    };

    EngineTest::run (*processor, 0, 256, 256, EngineTest::toneAndNoise);
    EXPECT_TRUE (movesOn()) << "a recorded block";

    EngineTest::setParameter (*processor, "FREEZE", 1.0f);
    EngineTest::run (*processor, 0, 2560, 256, EngineTest::toneAndNoise);
    EXPECT_FALSE (movesOn()) << "frozen blocks";

    EngineTest::setParameter (*processor, "FREEZE", 0.0f);
    EngineTest::run (*processor, 0, 256, 256, EngineTest::toneAndNoise);
    EXPECT_TRUE (movesOn()) << "the block of a release";

    processor->releaseResources();
    EXPECT_TRUE (movesOn()) << "releaseResources";

    processor->prepareToPlay (48000.0, 256);
    EXPECT_TRUE (movesOn()) << "prepareToPlay";
}

INSTANTIATE_TEST_SUITE_P (Kernels, SpliceRecordingGeneration, ::testing::ValuesIn (VectorTargets::supported()),
                          [] (const ::testing::TestParamInfo<VectorTargets::Target>& run) { return run.param.name; });

//==============================================================================
namespace
{
    // Something that happens before a given block of a run.
    struct Event
    {
        enum Kind { parameter, prepare, blockChannels };

        int block;
        Kind kind;
        const char* id;
        float value;
    };

    struct Run
    {
        const char* name;
        int numBlocks;
        std::vector<Event> events;
    };

    void PrintTo (const Run& run, std::ostream* os)
    {
        *os << run.name;
    }

    constexpr double runRate = 32000.0;
    constexpr int runBlockSize = 256;
    constexpr juce::int64 runSeed = 808;

    // 384,000 samples, a whole ring, in blocks.
    constexpr int blocksPerRing = 384000 / runBlockSize;

    Event set (int block, const char* id, float value)   { return { block, Event::parameter, id, value }; }
    Event prepareAgain (int block)                      { return { block, Event::prepare, nullptr, 0.0f }; }
    Event channelsFrom (int block, int channels)        { return { block, Event::blockChannels, nullptr, (float) channels }; }

    class SpliceCache : public ::testing::TestWithParam<std::tuple<Run, VectorTargets::Target>> {};
}

TEST_P (SpliceCache, NeverServesAStaleSearch)
{
    const auto& run = std::get<0> (GetParam());
    VectorTargets::ScopedTarget target (std::get<1> (GetParam()).bits);
    ASSERT_TRUE (target.runs()) << target.failure();
    auto processor = EngineTest::makePrepared (runRate, runBlockSize, 2, runSeed,
                                               { { "GRAIN_SIZE", 60.0f }, { "GRAIN_COUNT", 6.0f },
                                                 { "DRIFT", 20.0f }, { "DETUNE", 20.0f } });
    KryofalEngineProbe probe (*processor);

    ReferenceEngine reference (processor->parameters, runSeed);
    reference.prepare (runRate, runBlockSize, 2);

    int numChannels = 2;
    size_t nextEvent = 0;
    int searchesSinceLastEvent = 0;

    for (int b = 0; b < run.numBlocks; ++b)
    {
        // Every change but an engage comes after grain starts that searched
        // with what was kept, so that a stale search would show after it.
        if (nextEvent < run.events.size() && run.events[nextEvent].block == b)
        {
            const auto& first = run.events[nextEvent];
            const bool engage = first.kind == Event::parameter && std::strcmp (first.id, "FREEZE") == 0 && first.value > 0.5f;

            ASSERT_TRUE (engage || searchesSinceLastEvent >= 2)
                << "the run should search before the change at block " << b;
            searchesSinceLastEvent = 0;
        }

        for (; nextEvent < run.events.size() && run.events[nextEvent].block == b; ++nextEvent)
        {
            const auto& event = run.events[nextEvent];

            if (event.kind == Event::parameter)
            {
                EngineTest::setParameter (*processor, event.id, event.value);
            }
            else if (event.kind == Event::prepare)
            {
                processor->prepareToPlay (runRate, runBlockSize);
                reference.prepare (runRate, runBlockSize, 2);
            }
            else
            {
                numChannels = (int) event.value;
            }
        }

        auto fast = EngineTest::makeBlock (numChannels, b * runBlockSize, runBlockSize, EngineTest::toneAndNoise);
        juce::AudioBuffer<float> plain (fast);

        const bool templateValid = probe.spliceTemplateValid();
        const int spawnCounterBefore = probe.spawnCounter();
        EngineTest::process (*processor, fast);
        reference.process (plain);

        if (templateValid && probe.isFrozen() && probe.spawnCounter() < spawnCounterBefore)
            ++searchesSinceLastEvent;

        for (int c = 0; c < numChannels; ++c)
            ASSERT_EQ (std::memcmp (fast.getReadPointer (c), plain.getReadPointer (c), sizeof (float) * runBlockSize), 0)
                << "block " << b << ", channel " << c;
    }

    EXPECT_GE (searchesSinceLastEvent, 2) << "the run should search after its last change";
}

// 60 ms grains at 32 kHz start about every 320 samples; every change below
// comes after several grain starts with a search and is followed by several.
const Run cacheRuns[] =
{
    { "ReverseToggledWhileFrozen", 160,
      { set (40, "FREEZE", 1.0f), set (80, "REVERSE", 1.0f), set (120, "REVERSE", 0.0f) } },
    { "GrainSizeChangedWhileFrozenAndBack", 160,
      { set (40, "FREEZE", 1.0f), set (80, "GRAIN_SIZE", 45.0f), set (120, "GRAIN_SIZE", 60.0f) } },
    { "GrainCountChangedWhileFrozen", 160,
      { set (40, "FREEZE", 1.0f), set (80, "GRAIN_COUNT", 3.0f), set (120, "GRAIN_COUNT", 12.0f) } },
    { "BlocksChangeTheirChannelCountWhileFrozen", 160,
      { set (40, "FREEZE", 1.0f), channelsFrom (80, 1), channelsFrom (120, 2) } },
    // The write position goes round the whole ring between the two freezes,
    // so the second searches around the same nominal start as the first, over
    // new audio.
    { "RefrozenAtTheSameWritePositionOverNewAudio", 100 + blocksPerRing + 60,
      { set (40, "FREEZE", 1.0f), set (100, "FREEZE", 0.0f), set (100 + blocksPerRing, "FREEZE", 1.0f) } },
    // Prepared again while frozen, then frozen at the same write position
    // over the new recording.
    { "PreparedWhileFrozenThenFrozenAtTheSameWritePosition", 200,
      { set (40, "FREEZE", 1.0f), set (100, "FREEZE", 0.0f), prepareAgain (100), set (140, "FREEZE", 1.0f) } },
};

INSTANTIATE_TEST_SUITE_P (Runs, SpliceCache,
                          ::testing::Combine (::testing::ValuesIn (cacheRuns), ::testing::ValuesIn (VectorTargets::supported())),
                          [] (const ::testing::TestParamInfo<std::tuple<Run, VectorTargets::Target>>& run)
                          {
                              return std::string (std::get<0> (run.param).name) + targetName (std::get<1> (run.param));
                          });

//==============================================================================
// While frozen with settings that do not change, the template each grain
// start searches with is known a grain start earlier, and the search goes
// through the candidates over the blocks in between: the block in which a
// grain starts is left with nothing of it. Only the first searches after an
// engage may be left with some (the means and energies are still being
// formed ahead of them). The output is the same either way, so only the
// search's own count shows it.
namespace
{
    struct AheadCase
    {
        const char* name;
        double sampleRate;
        int blockSize;      // shorter than the shortest spawn interval: one grain start per block at most
        std::vector<EngineTest::Setting> settings;
    };

    void PrintTo (const AheadCase& c, std::ostream* os)
    {
        *os << c.name;
    }

    class SearchAhead : public ::testing::TestWithParam<AheadCase> {};
}

TEST_P (SearchAhead, LeavesNothingToTheGrainStarts)
{
    const auto& c = GetParam();
    auto processor = EngineTest::makePrepared (c.sampleRate, c.blockSize, 2, 4321);

    for (const auto& setting : c.settings)
        EngineTest::setParameter (*processor, setting.id, setting.value);

    processor->prepareToPlay (c.sampleRate, c.blockSize);

    KryofalEngineProbe probe (*processor);
    const auto& search = probe.spliceSearch();
    const int grainSize = probe.grainSizeSamples();
    int next = EngineTest::run (*processor, 0, 2 * grainSize, c.blockSize, EngineTest::toneAndNoise);

    EngineTest::setParameter (*processor, "FREEZE", 1.0f);
    std::vector<int> leftAtStart;

    for (int frozen = 0; frozen < 3 * grainSize; frozen += c.blockSize)
    {
        const int searchesBefore = search.searchesMade();
        next = EngineTest::run (*processor, next, c.blockSize, c.blockSize, EngineTest::toneAndNoise);
        const int searches = search.searchesMade() - searchesBefore;
        ASSERT_LE (searches, 1);

        if (searches == 1)
            leftAtStart.push_back (search.candidatesSearchedAtLastStart());
    }

    ASSERT_GE (leftAtStart.size(), 6u);

    for (size_t i = 2; i < leftAtStart.size(); ++i)
        EXPECT_EQ (leftAtStart[i], 0) << "search " << i + 1 << " of " << leftAtStart.size();
}

const AheadCase aheadCases[] =
{
    { "Defaults48k", 48000.0, 64, { { "DRIFT", 30.0f } } },
    { "ManyLongGrainsReversed44k", 44100.0, 512,
      { { "GRAIN_SIZE", 1000.0f }, { "GRAIN_COUNT", 32.0f }, { "DRIFT", 50.0f }, { "DETUNE", 50.0f },
        { "REVERSE", 1.0f } } },
    { "FastDeepSweep96k", 96000.0, 32,
      { { "GRAIN_SIZE", 1000.0f }, { "GRAIN_COUNT", 32.0f }, { "DRIFT", 100.0f }, { "DETUNE", 50.0f },
        { "LFO_DEPTH", 100.0f }, { "LFO_RATE", 10.0f }, { "LFO_SHAPE", 2.0f } } },
    { "ShortGrains32k", 32000.0, 16,
      { { "GRAIN_SIZE", 50.0f }, { "GRAIN_COUNT", 4.0f }, { "DETUNE", 50.0f } } },
};

INSTANTIATE_TEST_SUITE_P (FrozenRuns, SearchAhead, ::testing::ValuesIn (aheadCases),
                          [] (const ::testing::TestParamInfo<AheadCase>& run) { return std::string (run.param.name); });
