// Damaged saved states handed to the real bundle the way a DAW hands it a
// project: the whole chunk through IComponent::setState, then the same chunk to
// the edit controller's setComponentState. The chunk is the processor's bytes
// followed by the framework's trailer (8 zero bytes, its private "Bypass"
// tree, that tree's size, "JUCEPrivateData"), and the framework's wrapper
// parses the trailer before the processor sees anything, so this reaches code
// that calling setStateInformation never does.
//
// Each case starts from an instance that holds a known state and is fed a
// changed copy of another state the bundle saved. Whatever comes in, no load
// crashes (the sanitizer build runs this), none takes more than 50 ms of
// processor time, every value the host reads back lies on its parameter's
// grid, and where the damage decides the outcome (the trailer's size, counts in
// its private block, a cut, the processor's length field) the outcome is the
// one a careful reader gives: a chunk whose trailer's size does not frame a
// block after the padding changes nothing at all, and a damaged private block
// is ignored alone, the processor's part still taken where it passes its own
// checks and Bypass keeping its value.
//
// The seed is fixed and the case count bounded, so a failure always repeats;
// KRYOFAL_FUZZ_SEED picks another seed.

#include "BundleFuzzer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace StateTest;

namespace
{
    //==============================================================================
    // Where a single changed byte lies decides what the load must do.
    Outcome outcomeOfChangedByte (const ChunkLayout& layout, size_t at)
    {
        if (at < layout.processorSize)      return Outcome::bypassTaken;       // the trailer holds; the processor decides
        if (at < layout.privateStart)       return Outcome::all;               // the zero padding is never read
        if (at < layout.sizeFieldStart)     return Outcome::valuesTaken;       // the private block stands whole or is ignored alone
        if (at < layout.magicStart)         return Outcome::any;               // another size may still frame a tree
        return Outcome::valuesOnly;                                             // no trailer: the processor reads its own bytes
    }

    // A processor's bytes taken whole need the text up to its closing tag.
    bool holdsWholeText (const ChunkLayout& layout, size_t size)
    {
        return size + 1 >= layout.processorSize;
    }

    unsigned char anyOf (BundleFuzzer& f, std::initializer_list<unsigned char> choices)
    {
        return *(choices.begin() + f.next ((uint32_t) choices.size()));
    }

    //==============================================================================
    // The families. Each feeds one kind of damage to every base.

    void flipEveryBit (BundleFuzzer& f)
    {
        for (size_t b = 0; b < f.getBases().size(); ++b)
        {
            const auto& base = f.getBases()[b];
            const ChunkLayout layout (base);

            for (size_t bit = 0; bit < base.size() * 8; ++bit)
            {
                auto chunk = base;
                chunk[bit / 8] = (char) (chunk[bit / 8] ^ (1 << (bit % 8)));
                f.feed ("bit flip", b, chunk, outcomeOfChangedByte (layout, bit / 8));
            }
        }
    }

    void overwriteEveryByte (BundleFuzzer& f)
    {
        for (size_t b = 0; b < f.getBases().size(); ++b)
        {
            const auto& base = f.getBases()[b];
            const ChunkLayout layout (base);

            for (size_t at = 0; at < base.size(); ++at)
            {
                // Zero, 0xff, a byte that starts a long UTF-8 sequence, and any byte.
                for (auto value : { 0x00u, 0xffu, 0xf0u, f.next (256) })
                {
                    if ((unsigned char) base[at] == value)
                        continue;

                    auto chunk = base;
                    chunk[at] = (char) value;
                    f.feed ("byte overwrite", b, chunk, outcomeOfChangedByte (layout, at));
                }
            }
        }
    }

    void cutEverywhere (BundleFuzzer& f)
    {
        for (size_t b = 0; b < f.getBases().size(); ++b)
        {
            const auto& base = f.getBases()[b];
            const ChunkLayout layout (base);

            // Cut short: without its trailer, the processor takes what it can.
            // (A cut just after the private block's type leaves a chunk that
            // ends as a trailer does, with a size of zero before it.)
            for (size_t size = 0; size < base.size(); ++size)
            {
                const auto chunk = base.substr (0, size);
                const auto endsAsATrailer = size >= privateDataMagic.size()
                                         && chunk.compare (size - privateDataMagic.size(), privateDataMagic.size(), privateDataMagic) == 0;

                f.feed ("truncation", b, chunk, endsAsATrailer ? Outcome::any
                                              : holdsWholeText (layout, size) ? Outcome::valuesOnly
                                                                              : Outcome::unchanged);
            }

            // Cut at the front: the trailer holds while its block is all there.
            for (size_t cut = 1; cut < base.size(); ++cut)
                f.feed ("truncation", b, base.substr (cut), cut <= layout.processorSize ? Outcome::bypassOnly : Outcome::unchanged);
        }
    }

    void changeTheProcessorsLength (BundleFuzzer& f)
    {
        for (size_t b = 0; b < f.getBases().size(); ++b)
        {
            const auto& base = f.getBases()[b];
            const auto textSize = readLittleEndian32 (base.data(), 4);

            std::vector<uint32_t> lengths { 0, 1, 8, textSize - 1, textSize, textSize + 1, textSize + 8, textSize + 9,
                                            textSize + 200, 0x7fffffffu, 0x80000000u, 0x80000000u | textSize, 0xffffffffu };

            for (int i = 0; i < 300; ++i)
                lengths.push_back (f.chance (50) ? f.nextRaw() : textSize - 50 + f.next (100));

            for (auto length : lengths)
            {
                auto chunk = base;
                writeLittleEndian32 (chunk, 4, length);

                const auto taken = length >= textSize && (length & 0x80000000u) == 0;
                f.feed ("VC2! length", b, chunk, taken ? Outcome::all : Outcome::bypassOnly);
            }
        }
    }

    void changeTheTrailersSize (BundleFuzzer& f)
    {
        for (size_t b = 0; b < f.getBases().size(); ++b)
        {
            const auto& base = f.getBases()[b];
            const ChunkLayout layout (base);
            const auto size = (uint64_t) base.size();
            const auto trueSize = (uint64_t) layout.privateSize;
            const auto largestThatFits = size - 31;

            std::vector<uint64_t> sizes { trueSize + 1, trueSize + 8, trueSize + 1000, largestThatFits + 1, size - 23, size - 15, size,
                                          size + 1, 0x7fffffffu, 0x80000000u, 0xffffffffu, 0x100000000u + trueSize,
                                          0x8000000000000000u, 0xffffffffffffffffu, (uint64_t) 0 - trueSize, (uint64_t) 0 - 8 };

            for (int i = 0; i < 400; ++i)
                sizes.push_back (f.chance (50) ? ((uint64_t) f.nextRaw() << 32 | f.nextRaw()) : largestThatFits + 1 + f.next (100000));

            // Every size that names more than the chunk holds must be refused.
            for (auto s : sizes)
            {
                auto chunk = base;
                writeLittleEndian64 (chunk, layout.sizeFieldStart, s);
                f.feed ("trailer size", b, chunk, s > largestThatFits ? Outcome::unchanged : Outcome::any);
            }

            // Sizes that fit frame other bytes; none may misbehave.
            for (uint64_t s = 0; s <= largestThatFits; s += (s < trueSize + 64 ? 1 : 1 + f.next (16)))
            {
                auto chunk = base;
                writeLittleEndian64 (chunk, layout.sizeFieldStart, s);
                f.feed ("trailer size", b, chunk, s == trueSize ? Outcome::all : s == 0 ? Outcome::valuesOnly : Outcome::any);
            }
        }
    }

    void changeThePrivateBlocksCounts (BundleFuzzer& f)
    {
        const auto type = text (privateDataMagic);
        const auto bypass = text ("Bypass") + boolVar (true);
        const int64_t counts[] = { 2, 3, 255, 256, 65536, 100000000, 0x7fffffff, -1, -0x7fffffff };

        // Blocks that claim more than they hold, or are otherwise malformed: each
        // is ignored, and Bypass keeps its value, while the processor's part
        // around it is taken.
        std::vector<std::string> refused;

        for (auto n : counts)
        {
            refused.push_back (type + compressedInt (n) + bypass + compressedInt (0));                  // properties
            refused.push_back (type + compressedInt (1) + bypass + compressedInt (n));                  // children
            refused.push_back (type + compressedInt (1) + text ("Bypass") + compressedInt (n) + (char) 5 + "xyz" + compressedInt (0));  // a string's length
            refused.push_back (type + compressedInt (1) + text ("Bypass") + compressedInt (n) + (char) 8 + compressedInt (0));          // a binary's length
            refused.push_back (type + compressedInt (1) + text ("Bypass") + compressedInt (n) + (char) 7 + compressedInt (1) + boolVar (true) + compressedInt (0));  // an array's length
            refused.push_back (type + compressedInt (1) + text ("Bypass") + compressedInt (3) + (char) 7 + compressedInt (n) + compressedInt (0));   // an array's count
        }

        for (unsigned sizeByte : { 5u, 0x7fu, 0xffu })
            refused.push_back (type + std::string (1, (char) sizeByte) + "\x01\x00\x00\x00\x00" + bypass + compressedInt (0));

        refused.push_back (type + compressedInt (1) + bypass + compressedInt (0) + "x");             // bytes after the tree
        refused.push_back (type + compressedInt (1) + bypass);                                       // no child count
        refused.push_back (type + compressedInt (1) + text ("Bypass") + compressedInt (5) + (char) 1 + "ab");  // a cut int
        refused.push_back (type + compressedInt (1) + text ("Bypass") + compressedInt (2) + (char) 2 + compressedInt (0));  // a bool with a payload
        refused.push_back (type + compressedInt (1) + text ("") + boolVar (true) + compressedInt (0));   // a nameless property
        refused.push_back (std::string (1, '\0') + compressedInt (0) + compressedInt (0));                // a nameless tree
        refused.push_back (privateDataMagic);                                                           // no terminator
        refused.push_back (type + compressedInt (0) + compressedInt (1) + std::string (1, '\0') + compressedInt (0) + compressedInt (0));

        // Nesting far deeper than any state, of trees and of arrays.
        std::string deepTrees, deepArrays = boolVar (true);

        for (int i = 0; i < 5000; ++i)
        {
            deepTrees = text ("t") + compressedInt (0) + compressedInt (1) + deepTrees;
            deepArrays = compressedInt (1 + (int64_t) (compressedInt (1).size() + deepArrays.size())) + (char) 7 + compressedInt (1) + deepArrays;
        }

        refused.push_back (deepTrees + text ("leaf") + compressedInt (0) + compressedInt (0));
        refused.push_back (type + compressedInt (1) + text ("Bypass") + deepArrays + compressedInt (0));

        // Far more values than the framework keeps there; reading them all
        // would take time that grows with the square of their number.
        {
            juce::ValueTree crowded ("JUCEPrivateData");
            crowded.setProperty ("Bypass", true, nullptr);

            for (int i = 0; i < 5000; ++i)
                crowded.setProperty ("p" + juce::String (i), i, nullptr);

            refused.push_back (privateBlockHolding (crowded));
        }

        // Blocks the framework's own writer gives, beyond the plain Bypass: each
        // is taken whole.
        std::vector<std::pair<std::string, bool>> accepted;
        accepted.emplace_back (privateBlockWithBypass (false), false);
        accepted.emplace_back (privateBlockWithBypass (true), true);

        {
            juce::ValueTree tree ("JUCEPrivateData");
            tree.setProperty ("Bypass", true, nullptr);
            tree.setProperty ("Int", 7, nullptr);
            tree.setProperty ("Int64", (juce::int64) 1 << 40, nullptr);
            tree.setProperty ("Double", 0.25, nullptr);
            tree.setProperty ("Text", "Gr\xc3\xbc\xc3\x9f" "e", nullptr);
            tree.setProperty ("Void", juce::var(), nullptr);
            tree.setProperty ("Binary", juce::var (juce::MemoryBlock ("abc", 3)), nullptr);
            tree.setProperty ("List", juce::Array<juce::var> { 1, "two", juce::Array<juce::var> { 3.0 } }, nullptr);
            juce::ValueTree child ("Child");
            child.setProperty ("a", 1, nullptr);
            child.appendChild (juce::ValueTree ("Grandchild"), nullptr);
            tree.appendChild (child, nullptr);
            accepted.emplace_back (privateBlockHolding (tree), true);

            juce::ValueTree deep ("JUCEPrivateData");
            auto inner = deep;

            for (int i = 0; i < 20; ++i)
            {
                juce::ValueTree next ("Level");
                inner.appendChild (next, nullptr);
                inner = next;
            }

            deep.setProperty ("Bypass", true, nullptr);
            accepted.emplace_back (privateBlockHolding (deep), true);

            juce::ValueTree several ("JUCEPrivateData");

            for (int i = 0; i < 500; ++i)
                several.setProperty ("p" + juce::String (i), i, nullptr);

            several.setProperty ("Bypass", false, nullptr);
            accepted.emplace_back (privateBlockHolding (several), false);
        }

        for (size_t b = 0; b < f.getBases().size(); ++b)
        {
            const auto& base = f.getBases()[b];
            const auto processorBytes = base.substr (0, ChunkLayout (base).processorSize);

            for (auto& block : refused)
                f.feed ("private block counts", b, processorBytes + trailer (block), Outcome::valuesOnly);

            // The base's processor bytes are taken, with the block's Bypass.
            for (auto& [block, bypassed] : accepted)
                f.feed ("private block counts", b, processorBytes + trailer (block),
                        bypassed == (b == 1) ? Outcome::all : Outcome::valuesOnly);

            // Random damage to the block, its size kept in step: the block is
            // taken whole or ignored alone, and the processor's part is taken.
            const auto block = base.substr (ChunkLayout (base).privateStart, ChunkLayout (base).privateSize);

            for (int i = 0; i < 6000; ++i)
            {
                auto damaged = block;

                for (auto edits = 1 + f.next (3); edits > 0; --edits)
                {
                    const auto at = f.next ((uint32_t) damaged.size() + 1);

                    switch (f.next (4))
                    {
                        case 0:  if (at < damaged.size()) damaged[at] = (char) f.next (256); break;
                        case 1:  damaged.insert (at, compressedInt ((int64_t) f.nextRaw() - (f.chance (50) ? 0 : 0x80000000ll))); break;
                        case 2:  damaged.erase (at, 1 + f.next (4)); break;
                        default: damaged.insert (at, 1, (char) anyOf (f, { 0x00, 0x01, 0x02, 0x04, 0x05, 0x07, 0x08, 0x7f, 0x80, 0x84, 0xff })); break;
                    }
                }

                f.feed ("private block counts", b, processorBytes + trailer (damaged), Outcome::valuesTaken);
            }
        }
    }

    //==============================================================================
    // A random document: sometimes one the processor takes, mostly not.
    std::string randomXml (BundleFuzzer& f)
    {
        static const char* const tags[] = { "Parameters", "parameters", "PARAM", "Param", "x", "Parameters", "PARAM" };
        static const char* const names[] = { "id", "value", "ID", "v", "id" };
        static const char* const values[] = { "MIX", "DRIFT", "GRAIN_COUNT", "LFO_RATE", "FREEZE", "MODE", "1", "-1e9", "nan",
                                              "0.5", "1e400", "", "&amp;", "&#0;", "\xc3\x28", "12.34", "inf", "THRESHOLD" };
        std::string xml = f.chance (70) ? xmlHeader : "";
        int depth = 0;

        for (auto items = f.next (40); items > 0; --items)
        {
            switch (f.next (8))
            {
                case 0: case 1: case 2:
                {
                    xml += std::string ("<") + tags[f.next (7)];

                    for (auto attributes = f.next (4); attributes > 0; --attributes)
                        xml += std::string (" ") + names[f.next (5)] + "=\"" + values[f.next (18)] + "\"";

                    if (f.chance (50)) { xml += "/>"; } else { xml += ">"; ++depth; }
                    break;
                }
                case 3:  if (depth > 0) { xml += std::string ("</") + tags[f.next (7)] + ">"; --depth; } break;
                case 4:  xml += "<!--" + std::to_string (f.nextRaw()) + "-->"; break;
                case 5:  xml += values[f.next (18)]; break;
                case 6:  xml += (char) anyOf (f, { '<', '>', '&', '"', '/', '=', '!', '?', 0x00, 0xff }); break;
                default: xml += "<![CDATA[" + std::to_string (f.nextRaw()) + "]]>"; break;
            }
        }

        while (depth-- > 0 && f.chance (90))
            xml += "</Parameters>";

        return xml;
    }

    void feedRandomXml (BundleFuzzer& f)
    {
        for (int i = 0; i < 20000; ++i)
        {
            const auto b = (size_t) f.next (2);
            const auto& base = f.getBases()[b];
            const auto privateBlock = base.substr (ChunkLayout (base).privateStart, ChunkLayout (base).privateSize);

            // Framed as the processor frames its text, inside the base's trailer:
            // whatever the processor makes of it, Bypass is taken.
            f.feed ("random XML", b, frame (randomXml (f)) + trailer (privateBlock), Outcome::bypassTaken);
        }
    }

    void feedRandomBytes (BundleFuzzer& f)
    {
        for (int i = 0; i < 20000; ++i)
        {
            const auto b = (size_t) f.next (2);
            std::string chunk (f.next (f.chance (90) ? 200 : 4000), '\0');

            for (auto& c : chunk)
                c = (char) f.next (256);

            switch (f.next (4))
            {
                case 0:
                    // Random bytes alone: nothing in them is either part's.
                    f.feed ("random bytes", b, chunk, chunk.size() >= 4 && chunk.compare (0, 4, "VC2!") == 0 ? Outcome::any
                                                                                                            : Outcome::unchanged);
                    break;

                case 1:
                {
                    // Random bytes ending as a trailer does, with a random size.
                    chunk += std::string (8, '\0');
                    writeLittleEndian64 (chunk, chunk.size() - 8, f.chance (50) ? (uint64_t) f.next ((uint32_t) chunk.size() + 40)
                                                                                 : ((uint64_t) f.nextRaw() << 32 | f.nextRaw()));
                    f.feed ("random bytes", b, chunk + privateDataMagic, Outcome::any);
                    break;
                }

                case 2:
                    // A random private block in a well-framed trailer, after the base's processor part.
                    f.feed ("random bytes", b, f.getBases()[b].substr (0, ChunkLayout (f.getBases()[b]).processorSize) + trailer (chunk),
                            Outcome::valuesTaken);
                    break;

                default:
                    // Random bytes as the processor's, in the base's trailer.
                {
                    const auto& base = f.getBases()[b];
                    f.feed ("random bytes", b, chunk + base.substr (ChunkLayout (base).processorSize), Outcome::bypassTaken);
                    break;
                }
            }
        }
    }

    void mutateAnywhere (BundleFuzzer& f)
    {
        for (int i = 0; i < 35000; ++i)
        {
            const auto b = (size_t) f.next (2);
            auto chunk = f.getBases()[b];

            for (auto edits = 1 + f.next (6); edits > 0; --edits)
            {
                const auto size = (uint32_t) chunk.size();
                const auto at = f.next (size + 1);

                switch (f.next (6))
                {
                    case 0:  if (at < size) chunk[at] = (char) (chunk[at] ^ (1 << f.next (8))); break;
                    case 1:  if (at < size) chunk[at] = (char) f.next (256); break;
                    case 2:  chunk.insert (at, 1, (char) anyOf (f, { 0x00, '<', '>', '"', 0x7f, 0x80, 0xc3, 0xf0, 0xff })); break;
                    case 3:  chunk.erase (at, 1 + f.next (24)); break;
                    case 4:  chunk.insert (at, chunk.substr (f.next (size), 1 + f.next (48))); break;
                    default: chunk.insert (at, chunk.substr (at, 1 + f.next (8))); break;
                }
            }

            // Often keep the sizes in step, so that the damage reaches further in.
            if (chunk.size() >= 31 && chunk.compare (chunk.size() - 15, 15, privateDataMagic) == 0 && f.chance (50))
            {
                const auto privateStart = std::min (chunk.size() - 23, (size_t) readLittleEndian32 (chunk.data(), 4) + 17);
                writeLittleEndian64 (chunk, chunk.size() - 23, chunk.size() - 23 - privateStart);
            }

            f.feed ("random mutation", b, chunk, Outcome::any);
        }
    }
}

//==============================================================================
TEST (BundleStateFuzz, DamagedChunksThroughSetState)
{
    BundleFuzzer f;
    ASSERT_TRUE (f.isReady());

    flipEveryBit (f);
    overwriteEveryByte (f);
    cutEverywhere (f);
    changeTheProcessorsLength (f);
    changeTheTrailersSize (f);
    changeThePrivateBlocksCounts (f);
    feedRandomXml (f);
    feedRandomBytes (f);
    mutateAnywhere (f);

    f.printSummary();
}

TEST (BundleStateFuzz, ADamagedPrivateBlockIsIgnoredAloneWhereTheProcessorsPartIsWhole)
{
    // Each instance holds other values and the other Bypass than the base: an
    // intact processor part restores every setting while Bypass stays as it
    // was; with the processor's part damaged as well, nothing changes.
    BundleFuzzer f;
    ASSERT_TRUE (f.isReady());

    for (size_t b = 0; b < f.getBases().size(); ++b)
    {
        const auto& base = f.getBases()[b];
        const ChunkLayout layout (base);
        const auto processorBytes = base.substr (0, layout.processorSize);
        const auto block = base.substr (layout.privateStart, layout.privateSize);

        auto processorBytesWithWrongMagic = processorBytes;
        processorBytesWithWrongMagic[0] = 'X';

        const std::string damagedBlocks[] = {
            block.substr (0, block.size() - 1),                                         // its last byte cut
            block + "x",                                                                // a byte after its tree
            std::string (block.size(), '\xff'),                                         // overwritten
            text (privateDataMagic) + compressedInt (0x7fffffff) + text ("Bypass"),    // a count far beyond its bytes
        };

        for (auto& damaged : damagedBlocks)
        {
            f.feed ("damaged private block", b, processorBytes + trailer (damaged), Outcome::valuesOnly);
            f.feed ("damaged private block", b, processorBytesWithWrongMagic + trailer (damaged), Outcome::unchanged);
            f.feed ("damaged private block", b, processorBytes.substr (0, processorBytes.size() - 20) + trailer (damaged), Outcome::unchanged);
        }
    }
}

TEST (BundleStateFuzz, AStreamThatGivesItsBytesInPiecesLoadsTheSameState)
{
    BundleFuzzer f;
    ASSERT_TRUE (f.isReady());

    for (const auto& base : f.getBases())
    {
        for (int piece : { 1, 7, 64, 4096 })
        {
            EXPECT_TRUE (f.loadsAlikeInPieces (base, piece, true)) << piece << " bytes a read, with a size";
            EXPECT_TRUE (f.loadsAlikeInPieces (base, piece, false)) << piece << " bytes a read, without a size";
        }
    }
}
