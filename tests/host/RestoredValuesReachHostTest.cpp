// After a host restores a state, its edit controller shows every parameter at
// exactly the restored value, whatever the host had written before. A host
// may write a value between a parameter's steps (an on/off switch at 0.16,
// which reads as Off); a restore that leaves the parameter's value in its own
// units as it was must still take the host's view back onto the step.
//
// Driven the way a host drives a module: values written through the edit
// controller, the state handed to the component's setState and then, from the
// same bytes, to the controller's setComponentState, and every value read back
// through the controller.

#include "HostTestSupport.h"

#include <PluginBundle.h>
#include <Vst3Instance.h>
#include <Vst3MemoryStream.h>

#include <gtest/gtest.h>

#include <optional>

using namespace Steinberg;

namespace
{
    struct HostParameter
    {
        Vst::ParamID id = 0;
        juce::String title;
        int32 stepCount = 0;
        double defaultValue = 0.0;
    };

    std::vector<HostParameter> listParameters (Vst::IEditController& controller)
    {
        std::vector<HostParameter> parameters;

        for (int32 i = 0; i < controller.getParameterCount(); ++i)
        {
            Vst::ParameterInfo info {};
            EXPECT_EQ (controller.getParameterInfo (i, info), kResultOk);

            parameters.push_back ({ info.id,
                                    juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (info.title))),
                                    info.stepCount,
                                    info.defaultNormalizedValue });
        }

        return parameters;
    }

    /** As JUCE's VST3 hosting restores a state: the component, then the
        controller from the same bytes.
    */
    void restoreState (const Vst3Instance& instance, const juce::MemoryBlock& state)
    {
        auto componentStream = owned (static_cast<IBStream*> (new Vst3MemoryStream (state)));
        ASSERT_EQ (instance.getComponent().setState (componentStream.get()), kResultOk);

        auto controllerStream = owned (static_cast<IBStream*> (new Vst3MemoryStream (state)));
        ASSERT_EQ (instance.getController().setComponentState (controllerStream.get()), kResultOk);
    }

    /** A value a quarter of a step from `value` towards the middle of the range,
        which the parameter takes back to `value` in its own units. A continuous
        parameter's step is not known to a host; 0.0001 lies well within the
        finest of them (0.1 % of a percentage).
    */
    double offTheStep (double value, int32 stepCount)
    {
        const auto offset = stepCount > 0 ? 0.25 / stepCount : 0.0001;
        return value < 0.5 ? value + offset : value - offset;
    }

    struct RecalledState
    {
        const char* name;
        std::optional<double> savedValue;   // given to every parameter of the saving instance; none leaves the defaults
    };

    void PrintTo (const RecalledState& recalled, std::ostream* out)     { *out << recalled.name; }

    const RecalledState recalledStates[] = {
        { "Defaults", std::nullopt },
        { "EveryParameterAtItsMinimum", 0.0 },
        { "EveryParameterAtItsMaximum", 1.0 },
    };
}

//==============================================================================
class RestoredValuesReachHostTest  : public ::testing::TestWithParam<RecalledState>
{
protected:
    void SetUp() override
    {
        PluginBundle bundle;
        ASSERT_TRUE (PluginBundle::locate (getBuiltPluginPath(), bundle).wasOk());

        const auto opened = module.open (bundle.getModuleFile());
        ASSERT_TRUE (opened.wasOk()) << opened.getErrorMessage();
    }

    void TearDown() override
    {
        module.close();
    }

    Vst3Module module;
};

TEST_P (RestoredValuesReachHostTest, ControllerShowsExactlyTheRestoredValuesAfterOffStepWrites)
{
    const auto& recalled = GetParam();

    std::unique_ptr<Vst3Instance> saving, restoring;
    ASSERT_TRUE (Vst3Instance::create (module, saving).wasOk());
    ASSERT_TRUE (Vst3Instance::create (module, restoring).wasOk());

    const auto parameters = listParameters (saving->getController());
    ASSERT_EQ (parameters.size(), 13u) << "twelve parameters and the framework's Bypass";

    std::vector<double> restoredValues;

    for (auto& parameter : parameters)
    {
        if (recalled.savedValue.has_value())
        {
            ASSERT_EQ (saving->getController().setParamNormalized (parameter.id, *recalled.savedValue), kResultOk);
        }

        restoredValues.push_back (recalled.savedValue.value_or (parameter.defaultValue));
    }

    juce::MemoryBlock state;
    ASSERT_TRUE (saving->readComponentState (state).wasOk());

    for (size_t i = 0; i < parameters.size(); ++i)
    {
        const auto written = offTheStep (restoredValues[i], parameters[i].stepCount);
        ASSERT_EQ (restoring->getController().setParamNormalized (parameters[i].id, written), kResultOk);
        ASSERT_EQ (restoring->getController().getParamNormalized (parameters[i].id), written) << parameters[i].title;
    }

    restoreState (*restoring, state);

    for (size_t i = 0; i < parameters.size(); ++i)
        EXPECT_EQ (restoring->getController().getParamNormalized (parameters[i].id), restoredValues[i]) << parameters[i].title;

    juce::MemoryBlock savedAgain;
    ASSERT_TRUE (restoring->readComponentState (savedAgain).wasOk());
    EXPECT_EQ (savedAgain, state) << "the restored instance saves the bytes it was given";
}

INSTANTIATE_TEST_SUITE_P (States, RestoredValuesReachHostTest, ::testing::ValuesIn (recalledStates),
                          [] (const auto& testCase) { return std::string (testCase.param.name); });
