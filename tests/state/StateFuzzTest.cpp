/*
 * Drives a seeded Fuzzer through families of inputs: truncations, bit flips, byte replacements,
 * random mutations, length-field values, stray zero bytes, bad UTF-8, deep nesting, huge texts,
 * document type declarations, generated documents and number texts. Each input goes through
 * Fuzzer::feed, which snapshots the shared processor, restores the bytes and judges the outcome
 * against the case's Expect value and, for generated documents, an Oracle of the values each
 * parameter must end with. Accepted states stay in the processor, so each case starts from what
 * the previous one left. Most families damage the three bases built in the constructor, whose
 * frame keeps a length at byte offset 4 counting the text from byte 8, followed by one trailing
 * zero byte.
 */
#include "StateTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <limits>
#include <optional>
#include <random>
#include <vector>

// Feeds many thousands of random and damaged stored states to
// setStateInformation. Whatever comes in, a restore either leaves every
// parameter and the tree exactly as they were, or replaces the tree and leaves
// every parameter in range on its grid; what it accepts, it saves in a form it
// accepts again. Run under AddressSanitizer and UndefinedBehaviorSanitizer,
// this also shows that none of these inputs makes the framework's reader
// misbehave.
//
// The seed is fixed and the case count bounded, so a failure always repeats.

using namespace StateTest;

namespace
{
    // either: any outcome passes the outcome checks; ignored: the restore must leave the processor
    // untouched; accepted: it must replace the tree. An accepted result is checked further
    // whatever was expected.
    enum class Expect { either, ignored, accepted };

    // The value a generated entry asks for: a number, or the parameter's default.
    struct Wanted
    {
        std::string id;
        // Empty means the entry had no usable value, so the parameter's default is wanted.
        std::optional<double> number;
    };

    // What a well-formed generated document should do, when it is known.
    struct Oracle
    {
        // Stays false when the root is not some casing of Parameters or the root holds a
        // processing instruction; such a document must be ignored.
        bool accepted = false;
        // When an id occurs more than once the last entry decides, since checkOracle lets each
        // match overwrite the wanted value.
        std::vector<Wanted> entries;   // direct children that name a parameter, in order
    };

    //==============================================================================
    class Fuzzer
    {
    public:
        // Builds the three bases: the save of the untouched processor, the save of a processor
        // with every parameter at the value its range maps 0.37 to, and a hand-written document
        // with a lower-case root, a comment, an unknown entry with a child, an entry without a
        // value, swapped attribute order, single quotes, escaped characters, CDATA and two entries
        // for MIX.
        explicit Fuzzer (uint32_t seed) : random (seed)
        {
            KryofalAudioProcessor changed;

            for (auto* id : parameterIds)
            {
                auto& p = parameter (changed, id);
                p.setValueNotifyingHost (p.convertTo0to1 (p.getNormalisableRange().convertFrom0to1 (0.37f)));
            }

            // The order matters: tests take bases[1] and bases[2] by index, and
            // checkSavedFormRestoresItself falls back to bases[0].
            bases.push_back (save (processor));
            bases.push_back (save (changed));
            bases.push_back (frame (std::string (xmlHeader)
                + "<parameters format=\"2\"><!-- kept by hand -->"
                  "<PARAM id=\"MIX\" value=\"64.50\" note=\"a &amp; b &lt;c&gt; &quot;q&quot;\"/>"
                  "<PARAM id=\"RETIRED\" value=\"3\"><Old a='1'/></PARAM>"
                  "<PARAM id=\"GRAIN_COUNT\"/>"
                  "<PARAM value=\"1\" id=\"THRESHOLD\"/>"
                  "<Note text=\"Gr\xc3\xbc\xc3\x9f" "e \xe2\x9c\x93 \xf0\x9f\x98\x80\">text<![CDATA[<raw>]]></Note>"
                  "<PARAM id=\"MIX\" value=\"1e1\"/>"
                  "<PARAM id='LFO_RATE' value='2.5'/>"
                  "</parameters>"));
        }

        // Reports the tally when a test ends; cases skipped after maxFailures are not counted.
        ~Fuzzer()
        {
            std::cout << "[ fuzz     ] " << casesRun << " cases, " << casesAccepted << " accepted, "
                      << casesRun - casesAccepted << " ignored" << std::endl;
        }

        uint32_t nextRaw()               { return (uint32_t) random(); }
        // A zero bound yields zero instead of taking a modulo by zero, which lets callers pass the
        // size of an empty string.
        uint32_t next (uint32_t bound)   { return bound == 0 ? 0 : nextRaw() % bound; }
        // chance (30) is true for 30 of the 100 equally likely draws.
        bool chance (uint32_t percent)   { return next (100) < percent; }

        // Each of the bases is picked with equal chance.
        const std::string& anyBase()     { return bases[next ((uint32_t) bases.size())]; }

        //==============================================================================
        void feed (const std::string& bytes, Expect expect, const char* family, const Oracle* oracle = nullptr)
        {
            // After 25 failures the remaining cases of this Fuzzer are skipped, so one broken rule
            // does not flood the output.
            if (failures >= maxFailures)
                return;

            ++casesRun;
            // The snapshot is questioned only after restore, so it has to be constructed first.
            const Snapshot before (processor);
            restore (processor, bytes);

            const auto describe = [&]
            {
                return std::string (family) + " case " + std::to_string (casesRun) + ", " + std::to_string (bytes.size())
                     + " bytes: \"" + StateTest::printable (bytes, 1200) + "\"";
            };

            // An unreplaced tree means the state was ignored, which is correct only if neither the
            // values nor the tree moved and the case was not one that must be accepted.
            if (! before.treeReplaced())
            {
                if (! before.valuesUnchanged() || ! before.treeUnchanged())
                    fail ("an ignored state changed something: " + describe());
                else if (expect == Expect::accepted)
                    fail ("a state that must be restored was ignored: " + describe());

                return;
            }

            ++casesAccepted;

            if (expect == Expect::ignored)
                fail ("a state that must be ignored was restored: " + describe());

            // A replaced tree is checked fully even when expect is ignored, so one case can add
            // more than one failure.
            checkAccepted (describe);

            // The previous values come from the snapshot, so parameters the oracle does not
            // mention are expected to keep them.
            if (oracle != nullptr)
                checkOracle (*oracle, before.valuesBefore, describe);

            checkSavedFormRestoresItself (describe);
        }

        void feedText (const std::string& text, Expect expect, const char* family, const Oracle* oracle = nullptr)
        {
            feed (frame (text), expect, family, oracle);
        }

        // One processor serves all cases of a test: accepted states stay in it, and
        // generateDocument reads parameter ranges from it.
        KryofalAudioProcessor processor;
        std::vector<std::string> bases;

    private:
        void fail (const std::string& message)
        {
            ++failures;
            ADD_FAILURE() << message;
        }

        template <typename Describe>
        void checkAccepted (const Describe& describe)
        {
            const auto& tree = processor.parameters.state;

            // The root type is compared without regard to case, matching the roots
            // generateDocument counts as accepted.
            if (! tree.getType().toString().equalsIgnoreCase ("Parameters"))
                fail ("restored a tree of type " + tree.getType().toString().toStdString() + ": " + describe());

            for (auto* id : parameterIds)
            {
                const auto v = value (processor, id);

                // Every parameter must hold a value on its step grid and within its range,
                // whatever the input asked for.
                if (! isOnGridWithinRange (parameter (processor, id), v))
                    fail (std::string (id) + " = " + std::to_string (v) + " is off its grid or range: " + describe());

                // The tree must keep an entry whose id property names each parameter, even after
                // restoring a document that named none.
                if (! tree.getChildWithProperty ("id", juce::String (id)).isValid())
                    fail (std::string ("the tree lost the entry of ") + id + ": " + describe());
            }
        }

        template <typename Describe>
        void checkOracle (const Oracle& oracle, const std::array<float, 12>& previous, const Describe& describe)
        {
            for (size_t i = 0; i < parameterIds.size(); ++i)
            {
                const auto* id = parameterIds[i];
                auto& p = parameter (processor, id);
                const auto actual = value (processor, id);

                // Starts from the value before the restore; each entry for this id overwrites it,
                // and an entry with no number wants the default, converted out of its normalised
                // form.
                auto wanted = (double) previous[i];

                for (auto& e : oracle.entries)
                    if (e.id == id)
                        wanted = e.number.value_or ((double) p.convertFrom0to1 (p.getDefaultValue()));

                if (! isNearestLegalValue (p, wanted, actual))
                    fail (std::string (id) + " = " + std::to_string (actual) + " where " + std::to_string (wanted)
                          + " was stored: " + describe());
            }
        }

        // Nearest grid value, limited to the range; near a tie either neighbour
        // will do, since float rounding decides it.
        static bool isNearestLegalValue (juce::RangedAudioParameter& p, double stored, float actual)
        {
            const auto& range = p.getNormalisableRange();
            // Out-of-range numbers, infinities included, clamp to the nearer end, so an infinite
            // value is expected at the range maximum.
            const auto v = std::clamp (stored, (double) range.start, (double) range.end);
            const auto interval = range.interval > 0.0f ? (double) range.interval : 1.0;
            // Example: range 0 to 10, interval 0.5, stored 3.3 gives steps 6.6, below 6 and
            // fraction 0.6, so actual must lie within 0.0005 of 3.5.
            const auto steps = (v - (double) range.start) / interval;
            const auto below = std::floor (steps);
            const auto fraction = steps - below;

            const auto near = [&] (double s)
            {
                // The upper candidate is capped at the range end, for ranges whose length is not a
                // whole number of intervals.
                const auto candidate = std::min ((double) range.end, (double) range.start + s * interval);
                // The tolerance is a thousandth of one step.
                return std::abs ((double) actual - candidate) <= 1.0e-3 * interval;
            };

            if (fraction < 0.49) return near (below);
            if (fraction > 0.51) return near (below + 1.0);
            // Within 0.01 of halfway, for instance a fraction of exactly 0.5, either neighbour
            // passes.
            return near (below) || near (below + 1.0);
        }

        // Whatever was accepted, the processor's own save of it must restore
        // without moving a single value, and save again to the same bytes.
        template <typename Describe>
        void checkSavedFormRestoresItself (const Describe& describe)
        {
            // The restore must replace the tree yet leave every value where it was, and the second
            // save must match the first byte for byte.
            const auto saved = save (processor);
            const Snapshot before (processor);
            restore (processor, saved);

            if (! before.treeReplaced() || ! before.valuesUnchanged())
                fail ("the save of an accepted state did not restore as it was: " + describe());
            else if (save (processor) != saved)
                fail ("the save of an accepted state saved differently the second time: " + describe());

            // Keep the next case cheap to snapshot.
            if (saved.size() > 65536)
                restore (processor, bases[0]);
        }

        // mt19937 has an output sequence fixed by the C++ standard, so a given seed yields the
        // same cases with any standard library.
        std::mt19937 random;
        int casesRun = 0, casesAccepted = 0, failures = 0;
        static constexpr int maxFailures = 25;
    };

    //==============================================================================
    // Bytes the framework's reader treats specially: markup, quotes, the end of
    // text, and every kind of byte a UTF-8 sequence is made of.
    constexpr unsigned char interestingBytes[] = { 0x00, '<', '>', '/', '"', '\'', '=', '&', ';', '!', '?', ' ', '-', 'e', '.',
                                                   '0', '9', 0x7f, 0x80, 0xa2, 0xbc, 0xbe, 0xbf, 0xc0, 0xc3, 0xdf, 0xe0,
                                                   0xef, 0xf0, 0xf4, 0xf8, 0xfe, 0xff };

    unsigned char interestingByte (Fuzzer& f)
    {
        return interestingBytes[f.next ((uint32_t) std::size (interestingBytes))];
    }

    // One random change at or after "from": flip, replace, insert, delete or
    // repeat some bytes.
    void mutate (Fuzzer& f, std::string& bytes, uint32_t from = 0)
    {
        // at lies between first and size inclusive, so insertions may go at the very end; for an
        // empty string every draw is zero.
        const auto size = (uint32_t) bytes.size();
        const auto first = std::min (from, size);
        const auto at = first + f.next (size - first + 1);

        switch (f.next (7))
        {
            // The replacing cases need a byte at at, so they do nothing when at is the end.
            case 0: if (at < size) bytes[at] = (char) (bytes[at] ^ (1 << f.next (8))); break;
            case 1: if (at < size) bytes[at] = (char) interestingByte (f); break;
            case 2: if (at < size) bytes[at] = (char) f.next (256); break;
            case 3: bytes.insert (at, 1, (char) interestingByte (f)); break;
            // Erasing at the end removes nothing, and a count running past the end is cut short by
            // std::string.
            case 4: bytes.erase (at, 1 + f.next (16)); break;
            // Repeats up to 64 bytes starting at at, directly in front of themselves.
            case 5: if (at < size) bytes.insert (at, bytes.substr (at, 1 + f.next (64))); break;
            default:
            {
                // Copies up to 32 bytes from anywhere in the string to at.
                const auto source = f.next (size);
                bytes.insert (at, bytes.substr (source, 1 + f.next (32)));
                break;
            }
        }
    }
}

//==============================================================================
TEST (StateFuzz, CutAtEveryLength)
{
    // Only the full length and the length missing its final byte must be accepted; every shorter
    // prefix, down to zero bytes, must be ignored.
    Fuzzer f (1);

    // Whatever is cut off, the end of the root's end tag goes with it: a
    // state counts as whole once its text is.
    for (auto& base : f.bases)
        for (size_t size = 0; size <= base.size(); ++size)
            f.feed (base.substr (0, size), size < base.size() - 1 ? Expect::ignored : Expect::accepted, "cut");
}

TEST (StateFuzz, EveryBitFlipped)
{
    Fuzzer f (2);
    const auto base = f.bases[1];

    for (size_t bit = 0; bit < base.size() * 8; ++bit)
    {
        auto bytes = base;
        bytes[bit / 8] = (char) (bytes[bit / 8] ^ (1 << (bit % 8)));
        // Any flip in the first four bytes must be ignored; elsewhere any outcome is allowed, as
        // long as the outcome checks hold.
        f.feed (bytes, bit < 32 ? Expect::ignored : Expect::either, "bit");
    }
}

TEST (StateFuzz, EveryByteReplaced)
{
    Fuzzer f (3);
    const auto base = f.bases[2];

    for (size_t at = 0; at < base.size(); ++at)
    {
        for (int pass = 0; pass < 3; ++pass)
        {
            auto bytes = base;
            // Each position gets an interesting byte, a random byte and a zero byte in turn.
            bytes[at] = (char) (pass == 0 ? interestingByte (f) : pass == 1 ? (unsigned char) f.next (256) : 0);
            f.feed (bytes, Expect::either, "byte");
        }
    }
}

TEST (StateFuzz, RandomMutations)
{
    Fuzzer f (4);

    for (int i = 0; i < 40000; ++i)
    {
        auto bytes = f.anyBase();

        // Half the time the damage stays inside the XML and the state keeps
        // its ending, so that more of it reaches the framework's parser.
        const auto insideTheXml = f.chance (50);
        std::string ending;

        if (insideTheXml)
        {
            // The final 14 bytes are set aside and mutation starts at offset 8, so both the header
            // and this ending survive untouched.
            ending = bytes.substr (bytes.size() - 14);
            bytes.resize (bytes.size() - 14);
        }

        // One to eight edits per case.
        for (auto edits = 1 + f.next (8); edits > 0; --edits)
            mutate (f, bytes, insideTheXml ? 8 : 0);

        bytes += ending;

        // Mostly keep the frame consistent, so that the damage reaches the XML.
        if (bytes.size() >= 9 && (insideTheXml || f.chance (70)))
            writeLittleEndian32 (bytes, 4, (uint32_t) bytes.size() - 9);

        f.feed (bytes, Expect::either, "mutation");
    }
}

TEST (StateFuzz, LengthFields)
{
    Fuzzer f (5);

    for (auto& base : f.bases)
    {
        // The frame has eight bytes in front of the text and one zero byte after it.
        const auto textSize = (uint32_t) base.size() - 9;
        // Values around the true size, at and past the top bit, and the negated size, whose top
        // bit is set.
        const uint32_t lengths[] = { 0, 1, 2, 8, textSize - 1, textSize, textSize + 1, textSize + 9, (uint32_t) base.size(),
                                     0x7fffffffu, 0x80000000u, 0x80000000u | textSize, 0xfffffff7u, 0xffffffffu,
                                     (uint32_t) -(int32_t) textSize };

        for (auto length : lengths)
        {
            for (int form = 0; form < 3; ++form)
            {
                auto bytes = base;
                writeLittleEndian32 (bytes, 4, length);

                if (form == 1)
                    bytes.pop_back();                                     // no zero byte
                else if (form == 2)
                    bytes += std::string (1 + f.next (40), 'x');          // bytes after the zero byte

                // Zero, any value with the top bit set, or a value below the text size must be
                // ignored; any other length must be accepted, even one longer than the data, or
                // with the zero byte missing or followed by more bytes. For a text size of 200:
                // 199 is ignored, while 200, 201 and 209 are accepted.
                const auto expect = length == 0 || (length & 0x80000000u) != 0 || length < textSize ? Expect::ignored
                                                                                                     : Expect::accepted;
                f.feed (bytes, expect, "length");
            }
        }

        for (int i = 0; i < 100; ++i)
        {
            auto bytes = base;
            // A random length may fall either side of those rules, so any outcome is allowed.
            writeLittleEndian32 (bytes, 4, (uint32_t) f.nextRaw());
            f.feed (bytes, Expect::either, "length");
        }
    }
}

TEST (StateFuzz, ZeroBytes)
{
    Fuzzer f (6);

    for (auto& base : f.bases)
    {
        auto noZero = base;
        noZero.pop_back();
        // A missing trailing zero or a non-zero final byte still restores.
        f.feed (noZero, Expect::accepted, "zero");

        auto notZero = base;
        notZero.back() = 'x';
        f.feed (notZero, Expect::accepted, "zero");

        for (int i = 0; i < 300; ++i)
        {
            auto bytes = base;
            // The zero goes between offset 9 and two bytes before the end, so the header and the
            // first text byte stay intact.
            bytes.insert (9 + f.next ((uint32_t) bytes.size() - 10), 1, '\0');

            // Half the time the length is updated to cover the added byte; otherwise it stays one
            // short.
            if (f.chance (50))
                writeLittleEndian32 (bytes, 4, (uint32_t) bytes.size() - 9);

            f.feed (bytes, Expect::either, "zero");
        }
    }
}

TEST (StateFuzz, TextThatIsNotUtf8)
{
    Fuzzer f (7);

    // Bytes that cannot stand where they are put: lone and cut-short leading
    // bytes, stray continuation bytes (0xbc reads as '<'), bytes that never
    // occur in UTF-8, and an overlong '<'.
    const std::string damage[] = { "\xc3", "\xe2\x9c", "\xf0\x9f\x98", "\xbc", "\x80", "\xa2", "\xff", "\xfe\xfe",
                                   "\xf8\x88\x80\x80\x80", "\xc0\xbc", "\xe0\x80\xbc", "\xed\xa0\x80", "\xf4\x90\x80\x80",
                                   "\xf0\xf0\xf0\xf0", "\xc3\x28", "\xe2\x28\xa1" };

    for (int i = 0; i < 3000; ++i)
    {
        auto text = textOf (f.anyBase());
        const auto& d = damage[f.next ((uint32_t) std::size (damage))];

        // Often right before the end, where a reader stepping over a whole
        // character at once would step past the text.
        const auto at = f.chance (40) ? text.size() - f.next (std::min<uint32_t> (24, (uint32_t) text.size()))
                                      : f.next ((uint32_t) text.size() + 1);
        text.insert (at, d);

        // Sometimes the last zero to three characters are dropped as well, so the damage can meet
        // a cut-short end.
        if (f.chance (30))
            text.erase (text.size() - f.next (4));

        f.feedText (text, Expect::either, "utf8");
    }

    // Well-formed UTF-8 in a kept entry is no reason to ignore a state.
    const std::string valid[] = { "\xc3\xbc", "\xe2\x9c\x93", "\xf0\x9f\x98\x80", "\xef\xbf\xbd", "\xe4\xb8\xad\xe6\x96\x87" };

    for (int i = 0; i < 200; ++i)
    {
        std::string note;

        for (auto n = 1 + f.next (40); n > 0; --n)
            note += valid[f.next ((uint32_t) std::size (valid))];

        // An entry with an unknown id carrying well-formed multi-byte text must still be accepted.
        f.feedText (std::string (xmlHeader) + "<Parameters><PARAM id=\"NOTE\" text=\"" + note + "\"/></Parameters>",
                    Expect::accepted, "utf8");
    }
}

TEST (StateFuzz, DeeplyNestedXml)
{
    Fuzzer f (8);

    struct Form { const char* open; const char* close; };
    const Form forms[] = { { "<Group>", "</Group>" },
                           { "<PARAM id=\"MIX\" value=\"1\">", "</PARAM>" },
                           { "<a x=\"/>\">", "</a>" },                      // a quoted "/>" closes nothing
                           { "<a><!--</a>-->", "</a>" },                     // nor does one in a comment
                           { "\xbc" "a>", "\xbc/a>" },                       // a stray 0xbc reads as '<'
                           { "< a >", "</ a>" } };

    for (auto& form : forms)
    {
        // Each depth is tried both with and without its closing tags.
        for (int depth : { 1, 10, 60, 100, 1000, 10000, 100000, 400000 })
        {
            for (bool terminated : { true, false })
            {
                std::string text = std::string (xmlHeader) + "<Parameters>";

                for (int i = 0; i < depth; ++i)
                    text += form.open;

                text += "<PARAM id=\"DETUNE\" value=\"12.5\"/>";

                if (terminated)
                {
                    for (int i = 0; i < depth; ++i)
                        text += form.close;

                    text += "</Parameters>";
                }

                // From 10000 levels on the state must be ignored, closed or not; shallower ones
                // may go either way.
                f.feedText (text, depth >= 10000 ? Expect::ignored : Expect::either, "nesting");
            }
        }
    }

    for (int depth : { 1, 10, 60 })
    {
        std::string text = std::string (xmlHeader) + "<Parameters>";

        for (int i = 0; i < depth; ++i)
            text += "<Group>";

        for (int i = 0; i < depth; ++i)
            text += "</Group>";

        // Properly closed Group nesting up to 60 levels, with no entries inside, must be accepted.
        f.feedText (text + "</Parameters>", Expect::accepted, "nesting");
    }
}

TEST (StateFuzz, HugeAttributesAndTexts)
{
    Fuzzer f (9);
    // One mebibyte of a single letter, used in turn as an attribute value, an id, an attribute
    // name, an element name and text.
    const std::string big (1 << 20, 'k');

    f.feedText (std::string (xmlHeader) + "<Parameters><PARAM id=\"NOTE\" text=\"" + big + "\"/></Parameters>", Expect::accepted, "huge");
    f.feedText (std::string (xmlHeader) + "<Parameters><PARAM id=\"" + big + "\" value=\"1\"/></Parameters>", Expect::accepted, "huge");
    f.feedText (std::string (xmlHeader) + "<Parameters " + big + "=\"1\"/>", Expect::accepted, "huge");
    f.feedText (std::string (xmlHeader) + "<Parameters><" + big + "/></Parameters>", Expect::accepted, "huge");
    f.feedText (std::string (xmlHeader) + "<Parameters>" + big + "</Parameters>", Expect::accepted, "huge");
    // An attribute value or a comment left open to the end of the data must be ignored.
    f.feedText (std::string (xmlHeader) + "<Parameters><PARAM id=\"NOTE\" text=\"" + big, Expect::ignored, "huge");
    f.feedText (std::string (xmlHeader) + "<Parameters><!--" + big, Expect::ignored, "huge");

    Oracle top { true, { { "MIX", std::numeric_limits<double>::infinity() } } };
    // A one followed by a million zeros reads as infinity, so MIX is expected at its range end
    // after clamping.
    f.feedText (std::string (xmlHeader) + "<Parameters><PARAM id=\"MIX\" value=\"1" + std::string (1 << 20, '0') + "\"/></Parameters>",
                Expect::accepted, "huge", &top);

    Oracle tenth { true, { { "MIX", 1.0 / 9.0 } } };
    // A million ones after the point read as a number as close to 1/9 as a double can hold.
    f.feedText (std::string (xmlHeader) + "<Parameters><PARAM id=\"MIX\" value=\"0." + std::string (1 << 20, '1') + "\"/></Parameters>",
                Expect::accepted, "huge", &tenth);

    Oracle zero { true, { { "MIX", 0.0 } } };
    // A million zeros read as zero.
    f.feedText (std::string (xmlHeader) + "<Parameters><PARAM id=\"MIX\" value=\"" + std::string (1 << 20, '0') + "\"/></Parameters>",
                Expect::accepted, "huge", &zero);

    std::string many = std::string (xmlHeader) + "<Parameters>";

    // 100000 entries for MIX, with values cycling from 0 to 999; either outcome is allowed.
    for (int i = 0; i < 100000; ++i)
        many += "<PARAM id=\"MIX\" value=\"" + std::to_string (i % 1000) + "\"/>";

    f.feedText (many + "</Parameters>", Expect::either, "huge");
}

TEST (StateFuzz, DocumentTypeDeclarations)
{
    Fuzzer f (10);

    // A declared entity is expanded by the framework's parser, without limit
    // and, for some texts, without end.
    const char* declarations[] = {
        "<!DOCTYPE Parameters>",
        "<!DOCTYPE Parameters [<!ENTITY e \"12.5\">]>",
        "<!DOCTYPE Parameters [<!ENTITY e \"xx;&yy\">]>",
        "<!DOCTYPE Parameters [<!ENTITY e \"<a>&e;</a>\">]>",
        "<!DOCTYPE Parameters [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
            "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY e \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]>",
        "<!DOCTYPE Parameters SYSTEM \"/etc/passwd\">",
        "<!DOCTYPE Parameters [<!ENTITY % p \"x\"> %p;]>",
        "<!DOCTYPE Parameters [<!ENTITY e \"",
    };

    for (auto* declaration : declarations)
    {
        for (bool withHeader : { true, false })
        {
            // Every declaration, with or without an XML declaration in front, must make the state
            // be ignored, the plain DOCTYPE and the unterminated one included.
            f.feedText ((withHeader ? std::string ("<?xml version=\"1.0\"?>") : std::string())
                            + declaration
                            + "<Parameters><PARAM id=\"MIX\" value=\"&e;\" note=\"&e;\"/>&e;</Parameters>",
                        Expect::ignored, "dtd");
        }
    }
}

//==============================================================================
namespace
{
    struct NumberText
    {
        const char* text;
        std::optional<double> reads;   // nothing: the parameter's default
    };

    // Value texts and what the restore must make of them. An exponent too long
    // for the reader's integer arithmetic, or "nan", counts as no value.
    const NumberText numberTexts[] = {
        { "", 0.0 }, { "abc", 0.0 }, { "0x10", 0.0 }, { " 12", 12.0 }, { "+3", 3.0 }, { ".5", 0.5 }, { "5.", 5.0 },
        { "1e3", 1000.0 }, { "-0", 0.0 }, { "12abc", 12.0 }, { "1,5", 1.0 }, { "1e", 1.0 }, { "1e+", 1.0 },
        { "inf", std::numeric_limits<double>::infinity() }, { "-inf", -std::numeric_limits<double>::infinity() },
        { "Infinity", std::numeric_limits<double>::infinity() },
        { "1e2147483647", std::numeric_limits<double>::infinity() }, { "-1e-2147483647", -0.0 },
        { "12345678901234567890123e2147483640", std::numeric_limits<double>::infinity() },
        { "1e99999999999", std::nullopt }, { "-1E+0000099999999999", std::nullopt }, { "3e-99999999999", std::nullopt },
        { "0e4294967296", std::nullopt }, { "1e2147483648", std::nullopt },
        { "1234567890123456789012345678e2147483640", std::nullopt },
        { "1e400", std::numeric_limits<double>::infinity() }, { "-1e400", -std::numeric_limits<double>::infinity() },
        { "1e-400", 0.0 }, { "1.7976931348623157e308", std::numeric_limits<double>::infinity() },
        { "nan", std::nullopt }, { "NaN", std::nullopt }, { "-nan", std::nullopt }, { " nan(0x1)", std::nullopt },
    };

    // Writes each character as a decimal character reference, so MIX becomes &#77;&#73;&#88;; the
    // oracle still expects such an entry to count for its parameter.
    std::string idAsCharacterReferences (const std::string& id)
    {
        std::string out;

        for (auto c : id)
            out += "&#" + std::to_string ((int) c) + ";";

        return out;
    }

    // A random document in the shape a restore meets: entries in any order,
    // kept unknown ones, comments, instructions, text and nesting. When left
    // undamaged, the oracle says what restoring it must do.
    std::string generateDocument (Fuzzer& f, Oracle& oracle, bool& damaged)
    {
        std::string text;

        // One document in ten has no header, one in ten a plain declaration followed by a comment,
        // and the rest get xmlHeader.
        switch (f.next (10))
        {
            case 0:  break;
            case 1:  text = "<?xml version=\"1.0\"?>\n  <!-- project -->\n"; break;
            default: text = xmlHeader; break;
        }

        // Four exact spellings and two other casings of Parameters are accepted; the other three
        // names must make the restore ignore the document.
        const char* roots[] = { "Parameters", "Parameters", "Parameters", "Parameters", "parameters", "PARAMETERS",
                                "Parameter", "Kryofal", "Parameterss" };
        const std::string root = roots[f.next ((uint32_t) std::size (roots))];
        oracle.accepted = juce::String (root).equalsIgnoreCase ("Parameters");

        text += "<" + root + (f.chance (10) ? " version=\"2\"" : "") + ">";

        // Up to 23 children, five in twelve of them something other than an entry.
        for (auto children = f.next (24); children > 0; --children)
        {
            switch (f.next (12))
            {
                case 0: text += "<!-- " + std::to_string (f.nextRaw()) + " -->"; continue;
                // A processing instruction inside the root makes an undamaged document one that
                // must be ignored.
                case 1: text += "<?note " + std::to_string (f.nextRaw()) + "?>"; oracle.accepted = false; continue;
                case 2: text += f.chance (50) ? "\n    " : "words &amp; more"; continue;
                // The CDATA holds markup for MIX that must not count as an entry.
                case 3: text += "<![CDATA[<PARAM id=\"MIX\" value=\"1\"/>]]>"; continue;
                case 4: text += "<Group><PARAM id=\"MIX\" value=\"1\"/></Group>"; continue;   // not a direct child
                default: break;
            }

            // An entry: usually for a parameter, sometimes for one the
            // processor does not know, or in other letters.
            std::string id, idText;
            // Fourteen in twenty entries name a parameter exactly, two a lower-cased id, two an
            // unknown RETIRED_ id and two carry no id; only the exact names, written plainly or as
            // character references, go into the oracle.
            const auto kind = f.next (20);

            if (kind < 14)      id = parameterIds[f.next (12)];
            else if (kind < 16) idText = juce::String (parameterIds[f.next (12)]).toLowerCase().toStdString();
            else if (kind < 18) idText = "RETIRED_" + std::to_string (f.next (5));

            if (! id.empty())
                idText = f.chance (10) ? idAsCharacterReferences (id) : id;

            std::string valueText;
            std::optional<double> reads;
            const auto valueKind = f.next (10);

            if (valueKind < 7)
            {
                // Numbers use the named parameter's range, or MIX's for entries without an exact
                // id.
                auto& range = parameter (f.processor, id.empty() ? "MIX" : id.c_str()).getNormalisableRange();
                const auto span = (double) (range.end - range.start);
                // Uniform from a quarter span below the start to a quarter span above the end; for
                // a range of 0 to 100 that is -25 to 125.
                const auto v = (double) range.start - 0.25 * span + 1.5 * span * (double) f.next (1000001) / 1.0e6;
                char buffer[64];
                // Zero to seven decimals; the oracle keeps what strtod reads back from the printed
                // text, so any rounding in printing is already in the expected number.
                std::snprintf (buffer, sizeof (buffer), "%.*f", (int) f.next (8), v);
                valueText = buffer;
                reads = std::strtod (buffer, nullptr);
            }
            else if (valueKind < 9)
            {
                const auto& n = numberTexts[f.next ((uint32_t) std::size (numberTexts))];
                valueText = n.text;
                reads = n.reads;
            }

            // Kind 9 writes no value attribute, so the entry wants the default.
            const auto hasValue = valueKind < 9;
            const char quote = f.chance (15) ? '\'' : '"';
            const auto attribute = [quote] (const std::string& name, const std::string& v)
            {
                return " " + name + "=" + quote + v + quote;
            };

            std::string attributes;
            const auto idAttribute = idText.empty() ? std::string() : attribute ("id", idText);
            const auto valueAttribute = hasValue ? attribute ("value", valueText) : std::string();
            // The attribute order is swapped one time in five.
            attributes = f.chance (80) ? idAttribute + valueAttribute : valueAttribute + idAttribute;

            if (f.chance (10))
                attributes += attribute ("note", "a &lt;b&gt; &amp; \xc3\xbc");

            // The oracle records an entry by its id whether its tag is PARAM or Knob and whether
            // or not it has a child.
            const auto tag = f.chance (90) ? std::string ("PARAM") : std::string ("Knob");
            text += "<" + tag + attributes + (f.chance (10) ? "><Sub a=\"1\"/></" + tag + ">" : "/>");

            if (! id.empty())
                oracle.entries.push_back ({ id, hasValue ? reads : std::nullopt });
        }

        text += "</" + root + ">";

        if (f.chance (10))
            text += "\n<!-- after -->\n";

        // Three documents in ten get one random edit and then allow any outcome, without an
        // oracle.
        damaged = f.chance (30);

        if (damaged)
        {
            const auto at = f.next ((uint32_t) text.size());

            switch (f.next (4))
            {
                case 0:  text.resize (at); break;
                case 1:  text.erase (at, 1); break;
                case 2:  text.insert (at, 1, "<>\"'/&= "[f.next (8)]); break;
                default:
                {
                    const auto source = f.next ((uint32_t) text.size());
                    text.insert (at, text.substr (source, 1 + f.next (20)));
                    break;
                }
            }
        }

        return text;
    }
}

TEST (StateFuzz, GeneratedDocuments)
{
    Fuzzer f (11);

    for (int i = 0; i < 20000; ++i)
    {
        Oracle oracle;
        bool damaged = false;
        const auto text = generateDocument (f, oracle, damaged);

        // Undamaged documents must be accepted, with the oracle checked, or ignored, as
        // generateDocument decided.
        if (damaged)
            f.feedText (text, Expect::either, "document");
        else
            f.feedText (text, oracle.accepted ? Expect::accepted : Expect::ignored, "document", oracle.accepted ? &oracle : nullptr);
    }
}

TEST (StateFuzz, EveryNumberTextOnEveryParameter)
{
    Fuzzer f (12);

    for (auto* id : parameterIds)
    {
        for (auto& n : numberTexts)
        {
            // Each text is fed alone for each parameter, so the wanted value is the text's
            // reading, or the default when it has none, taken to that parameter's nearest legal
            // value.
            Oracle oracle { true, { { id, n.reads } } };
            f.feedText (std::string (xmlHeader) + "<Parameters><PARAM id=\"" + id + "\" value=\"" + n.text + "\"/></Parameters>",
                        Expect::accepted, "number", &oracle);
        }
    }
}
