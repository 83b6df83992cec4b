#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

// The parameter state and the editor need the framework's message manager, so
// every test program runs inside a GUI initialiser.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    const auto result = RUN_ALL_TESTS();

   #if KRYOFAL_TEST_QUICK_EXIT
    // A browser created in a test program loads WebKit into it; the framework
    // unloads WebKit at shutdown while WebKit's own threads may still run, which
    // can crash the program after its tests have passed. (In a host the browser
    // lives in its own process.) So these programs end without shutting down.
    std::fflush (nullptr);
    std::_Exit (result);
   #else
    return result;
   #endif
}
