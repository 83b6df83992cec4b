#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

// The parameter state and the editor need the framework's message manager, so
// every test program runs inside a GUI initialiser.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return RUN_ALL_TESTS();
}
