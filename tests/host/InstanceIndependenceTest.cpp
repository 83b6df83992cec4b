// Two instances of the effect made from one loaded module share nothing: a
// parameter change in one, made the way a host's generic editor makes it,
// leaves the other's controller and processor as they were.

#include "HostTestSupport.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <PluginBundle.h>
#include <Vst3Instance.h>

#include <gtest/gtest.h>

namespace
{
    constexpr Steinberg::Vst::ParamID mixId = 76348;

    /** MIX as the processor holds it, read from the component's saved state. */
    double readMixFromState (const Vst3Instance& instance)
    {
        juce::MemoryBlock state;
        EXPECT_TRUE (instance.readComponentState (state).wasOk());

        const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());

        if (xml == nullptr)
        {
            ADD_FAILURE() << "the component's state holds no parameter tree";
            return -1.0;
        }

        for (auto* parameter : xml->getChildWithTagNameIterator ("PARAM"))
            if (parameter->getStringAttribute ("id") == "MIX")
                return parameter->getDoubleAttribute ("value");

        ADD_FAILURE() << "no MIX in the saved state";
        return -1.0;
    }
}

TEST (InstanceIndependenceTest, ParameterChangeInOneInstanceLeavesTheOther)
{
    PluginBundle bundle;
    ASSERT_TRUE (PluginBundle::locate (getBuiltPluginPath(), bundle).wasOk());

    Vst3Module module;
    const auto opened = module.open (bundle.getModuleFile());
    ASSERT_TRUE (opened.wasOk()) << opened.getErrorMessage();

    {
        std::unique_ptr<Vst3Instance> first, second;
        ASSERT_TRUE (Vst3Instance::create (module, first).wasOk());
        ASSERT_TRUE (Vst3Instance::create (module, second).wasOk());

        ASSERT_DOUBLE_EQ (readMixFromState (*first), 100.0);
        ASSERT_DOUBLE_EQ (readMixFromState (*second), 100.0);

        ASSERT_EQ (first->getController().setParamNormalized (mixId, 0.25), Steinberg::kResultOk);

        EXPECT_DOUBLE_EQ (first->getController().getParamNormalized (mixId), 0.25);
        EXPECT_DOUBLE_EQ (readMixFromState (*first), 25.0) << "the change reached the first instance's processor";

        EXPECT_DOUBLE_EQ (second->getController().getParamNormalized (mixId), 1.0);
        EXPECT_DOUBLE_EQ (readMixFromState (*second), 100.0);

        // And the other way round, once the first has moved.
        ASSERT_EQ (second->getController().setParamNormalized (mixId, 0.5), Steinberg::kResultOk);
        EXPECT_DOUBLE_EQ (readMixFromState (*second), 50.0);
        EXPECT_DOUBLE_EQ (readMixFromState (*first), 25.0);
    }

    module.close();
}
