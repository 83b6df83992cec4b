// A host that hands the component's process call a block longer than the
// maximum it announced in setupProcessing (which a host must not do, but some
// do) gets the block processed as if it had sent it in blocks of the announced
// size: the same output, sample for sample, and nothing written outside any
// buffer (the sanitizer build runs this).
//
// The effect is frozen from the first of those long blocks, on audio it has
// recorded, so that every output sample depends on what the pieces before it
// left behind: the grain's age and read position, the crossfade into the
// texture, the mixer. A piece that started from a fresh or stale engine would
// change the output; live, it would not, as the input passes through.

#include <PluginBundle.h>
#include <Vst3Instance.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

using namespace Steinberg;

namespace
{
    constexpr int numChannels = 2;
    constexpr double sampleRate = 48000.0;

    /** One instance of the bundle, set up and active the way a host makes it
        ready to process stereo audio in blocks of at most maxBlockSize.
    */
    class ProcessingInstance
    {
    public:
        ProcessingInstance (const Vst3Module& module, int maxBlockSize)
        {
            const auto created = Vst3Instance::create (module, instance);

            if (! created.wasOk())
            {
                ADD_FAILURE() << created.getErrorMessage();
                return;
            }

            auto& component = instance->getComponent();
            component.activateBus (Vst::kAudio, Vst::kInput, 0, true);
            component.activateBus (Vst::kAudio, Vst::kOutput, 0, true);

            Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, maxBlockSize, sampleRate };
            EXPECT_EQ (instance->getAudioProcessor().setupProcessing (setup), kResultOk);
            EXPECT_EQ (component.setActive (true), kResultOk);
            instance->getAudioProcessor().setProcessing (true);
        }

        ~ProcessingInstance()
        {
            if (instance == nullptr)
                return;

            instance->getAudioProcessor().setProcessing (false);
            instance->getComponent().setActive (false);
        }

        bool isReady() const    { return instance != nullptr; }

        /** Sets a parameter through the edit controller, as a host's own
            controls do between process calls.
        */
        void setParameter (const juce::String& title, double normalisedValue)
        {
            auto& controller = instance->getController();

            for (int32 i = 0; i < controller.getParameterCount(); ++i)
            {
                Vst::ParameterInfo info {};
                controller.getParameterInfo (i, info);

                if (juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (info.title))) == title)
                {
                    EXPECT_EQ (controller.setParamNormalized (info.id, normalisedValue), kResultOk) << title;
                    return;
                }
            }

            ADD_FAILURE() << "no parameter " << title;
        }

        /** Processes input[start, start + numSamples) into output, in one call. */
        void process (const std::vector<std::vector<float>>& input, std::vector<std::vector<float>>& output,
                      int start, int numSamples)
        {
            std::array<float*, numChannels> in {}, out {};

            for (size_t c = 0; c < (size_t) numChannels; ++c)
            {
                // The component reads its input from a copy, as a host's input may not be written.
                inputCopy[c].assign (input[c].begin() + start, input[c].begin() + start + numSamples);
                in[c] = inputCopy[c].data();
                out[c] = output[c].data() + start;
            }

            Vst::AudioBusBuffers inputBus {}, outputBus {};
            inputBus.numChannels = numChannels;
            inputBus.channelBuffers32 = in.data();
            outputBus.numChannels = numChannels;
            outputBus.channelBuffers32 = out.data();

            Vst::ProcessData data {};
            data.processMode = Vst::kRealtime;
            data.symbolicSampleSize = Vst::kSample32;
            data.numSamples = numSamples;
            data.numInputs = 1;
            data.numOutputs = 1;
            data.inputs = &inputBus;
            data.outputs = &outputBus;

            EXPECT_EQ (instance->getAudioProcessor().process (data), kResultOk);
        }

    private:
        std::unique_ptr<Vst3Instance> instance;
        std::array<std::vector<float>, numChannels> inputCopy;
    };

    std::vector<std::vector<float>> makeSignal (int numSamples)
    {
        std::vector<std::vector<float>> signal ((size_t) numChannels, std::vector<float> ((size_t) numSamples));
        juce::Random random (7);

        for (auto& channel : signal)
            for (auto& sample : channel)
                sample = random.nextFloat() - 0.5f;

        return signal;
    }

    /** Settings under which the frozen texture changes with every sample and
        two instances still play it alike. Each instance draws its own random
        numbers, so no draw may show: DRIFT and DETUNE, which scale the draws
        that move a grain, are 0, and with two grains of a second the first
        plays from the engage, the second starts 24,001 samples later, and the
        third, whose time is drawn, would start after the end of the test.
        Read backwards, the first grain starts on the newest recorded sample.
    */
    void setMovingFreezeSettings (ProcessingInstance& instance)
    {
        instance.setParameter ("Drift", 0.0);
        instance.setParameter ("Detune", 0.0);
        instance.setParameter ("Grain Size", 1.0);      // 1000 ms
        instance.setParameter ("Grain Count", 0.0);     // 2
        instance.setParameter ("Reverse", 1.0);
        instance.setParameter ("Mix", 0.5);             // the live input and the texture, half each
    }

    struct BlockCase
    {
        int announced;      // maxSamplesPerBlock
        int sent;           // the block the host sends
    };

    void PrintTo (const BlockCase& c, std::ostream* os)
    {
        *os << c.sent << " samples after announcing " << c.announced;
    }
}

class OversizedBlock : public ::testing::TestWithParam<BlockCase> {};

TEST_P (OversizedBlock, IsProcessedAsBlocksOfTheAnnouncedSize)
{
    const auto [announced, sent] = GetParam();

    PluginBundle bundle;
    ASSERT_TRUE (PluginBundle::locate (KRYOFAL_VST3_PATH, bundle).wasOk());

    Vst3Module module;
    const auto opened = module.open (bundle.getModuleFile());
    ASSERT_TRUE (opened.wasOk()) << opened.getErrorMessage();

    {
        // At least three of the host's large blocks, and at least 100 ms of
        // frozen output, after as much recorded in blocks of the announced size.
        const auto numBlocks = std::max (3, (4800 + sent - 1) / sent);
        const auto recorded = numBlocks * sent, total = 2 * recorded;
        const auto input = makeSignal (total);
        const std::vector<std::vector<float>> silence ((size_t) numChannels, std::vector<float> ((size_t) total));
        auto expected = silence, actual = silence;

        ProcessingInstance wellBehaved (module, announced), oversized (module, announced);
        ASSERT_TRUE (wellBehaved.isReady() && oversized.isReady());

        for (auto [instance, output] : { std::pair (&wellBehaved, &expected), std::pair (&oversized, &actual) })
        {
            setMovingFreezeSettings (*instance);

            for (int start = 0; start < recorded; start += announced)
                instance->process (input, *output, start, std::min (announced, recorded - start));

            instance->setParameter ("Freeze", 1.0);
        }

        // The well-behaved host sends each large block in pieces of the
        // announced size, where the component makes its own pieces.
        for (int block = recorded; block < total; block += sent)
        {
            for (int start = block; start < block + sent; start += announced)
                wellBehaved.process (input, expected, start, std::min (announced, block + sent - start));

            oversized.process (input, actual, block, sent);
        }

        for (size_t c = 0; c < (size_t) numChannels; ++c)
        {
            const auto frozenStart = expected[c].begin() + recorded;
            ASSERT_FALSE (std::equal (frozenStart, expected[c].end(), input[c].begin() + recorded)) << "the effect played its input";
            ASSERT_NE (std::count (frozenStart, expected[c].end(), 0.0f), total - recorded) << "the effect gave silence";

            for (size_t i = 0; i < (size_t) total; ++i)
                ASSERT_EQ (actual[c][i], expected[c][i]) << "channel " << c << ", sample " << i;
        }
    }

    module.close();
}

INSTANTIATE_TEST_SUITE_P (Blocks, OversizedBlock, ::testing::Values (
    BlockCase { 64, 1000 },     // many pieces and a short last one
    BlockCase { 512, 513 },     // one sample too many
    BlockCase { 1, 37 },        // pieces of one sample
    BlockCase { 128, 8192 }));
