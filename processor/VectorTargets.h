#pragma once

#include "GrainKernels.h"
#include "SpliceKernels.h"

#include <hwy/targets.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <string>
#include <vector>

//==============================================================================
/*  The instruction sets the engine's vector kernels are compiled for, and a way
    to make them run on one of them: for the tests, which prove that every one
    gives the same samples, and for the benchmark, which times each.

    The plug-in itself never forces a target: Highway's dispatch picks the best
    one the processor has. Forcing one changes what hwy::SupportedTargets()
    answers, so the processor's own answer is read once, before the first
    forcing, and kept.

    A forcing that does not take leaves the best target running, and every
    comparison between targets would then compare that target with itself.
    So whoever forces a target checks, through runs(), that each kernel file's
    dispatch now picks it.
*/
namespace VectorTargets
{
    struct Target
    {
        std::int64_t bits;
        std::string name;
    };

    // Every target compiled into the kernels, best first (Highway numbers the
    // better targets with the lower bits).
    inline std::vector<Target> compiled()
    {
        std::vector<Target> targets;

        for (auto remaining = (std::int64_t) HWY_TARGETS; remaining != 0; remaining &= remaining - 1)
        {
            const auto bit = remaining & -remaining;
            targets.push_back ({ bit, hwy::TargetName (bit) });
        }

        return targets;
    }

    // The targets this processor can run, as a mask; read once.
    inline std::int64_t processorMask()
    {
        static const auto mask = hwy::SupportedTargets();
        return mask;
    }

    // The compiled targets this processor can run, best first.
    inline std::vector<Target> supported()
    {
        std::vector<Target> targets;

        for (const auto& target : compiled())
            if ((target.bits & processorMask()) != 0)
                targets.push_back (target);

        return targets;
    }

    // The compiled targets this processor cannot run (skipped by the tests).
    inline std::vector<Target> unsupported()
    {
        std::vector<Target> targets;

        for (const auto& target : compiled())
            if ((target.bits & processorMask()) == 0)
                targets.push_back (target);

        return targets;
    }

    // A compiled target by its name, in any case ("AVX2", "sse4"); bits 0 if none.
    inline Target find (const std::string& name)
    {
        const auto lower = [] (std::string text)
        {
            for (auto& c : text)
                c = (char) std::tolower ((unsigned char) c);

            return text;
        };

        for (const auto& target : compiled())
            if (lower (target.name) == lower (name))
                return target;

        return { 0, {} };
    }

    // From now on every dispatched kernel runs its form for `target` alone
    // (which must be one this processor supports). 0 gives the processor's
    // best again.
    inline void force (std::int64_t target)
    {
        processorMask();
        hwy::SetSupportedTargetsForTest (target);
    }

    // Whether the dispatch of every kernel file (each reports the target its
    // own table picks) runs `target` now.
    inline bool runs (std::int64_t target)
    {
        return GrainKernels::dispatchedTarget() == target && SpliceKernels::dispatchedTarget() == target;
    }

    // What each kernel file's dispatch runs now, for messages.
    inline std::string dispatched()
    {
        return std::string ("grain kernels run ") + hwy::TargetName (GrainKernels::dispatchedTarget())
             + ", splice kernels run " + hwy::TargetName (SpliceKernels::dispatchedTarget());
    }

    // Forces a target for its lifetime; runs() says whether it took.
    struct ScopedTarget
    {
        explicit ScopedTarget (std::int64_t t) : target (t)    { force (target); }
        ~ScopedTarget()                                         { force (0); }

        bool runs() const                                       { return VectorTargets::runs (target); }

        // Why runs() is false, for messages.
        std::string failure() const
        {
            return std::string ("forcing ") + hwy::TargetName (target) + " did not take: " + dispatched();
        }

        ScopedTarget (const ScopedTarget&) = delete;
        ScopedTarget& operator= (const ScopedTarget&) = delete;

        const std::int64_t target;
    };

    // For the benchmarks: a forcing that did not take would time the best
    // target under another's name, so the program stops instead.
    inline void exitUnlessRunning (const ScopedTarget& forced)
    {
        if (! forced.runs())
        {
            std::fprintf (stderr, "error: %s\n", forced.failure().c_str());
            std::exit (1);
        }
    }

    // Names of several targets, for messages: "AVX3, AVX3_ZEN4".
    inline std::string names (const std::vector<Target>& targets)
    {
        std::string text;

        for (const auto& target : targets)
            text += (text.empty() ? "" : ", ") + target.name;

        return text.empty() ? "none" : text;
    }
}
