#include "editor/PluginEditor.h"

#include <gtest/gtest.h>

namespace
{
    // Builds the real editor in this process. Its browser's engine runs in a
    // helper process of the framework's that only a plug-in module can host,
    // so here the browser cannot start (the helper ends at once); what is
    // proved is the window around it, as it is when its browser fails.
    class EditorWindowTest  : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            editor.reset (dynamic_cast<KryofalAudioProcessorEditor*> (processor.createEditor()));
            ASSERT_NE (editor, nullptr);
        }

        void TearDown() override
        {
            editor.reset();
        }

        juce::WebBrowserComponent* browser() const
        {
            return dynamic_cast<juce::WebBrowserComponent*> (editor->getChildComponent (0));
        }

        KryofalAudioProcessor processor;
        std::unique_ptr<KryofalAudioProcessorEditor> editor;
    };

    TEST_F (EditorWindowTest, IsAFixedWindowOf550By530)
    {
        EXPECT_EQ (editor->getWidth(), 550);
        EXPECT_EQ (editor->getHeight(), 530);
        EXPECT_FALSE (editor->isResizable());
    }

    TEST_F (EditorWindowTest, HasOnlyTheBrowserAsAChildCoveringItAll)
    {
        ASSERT_EQ (editor->getNumChildComponents(), 1);
        ASSERT_NE (browser(), nullptr);
        EXPECT_EQ (browser()->getBounds(), juce::Rectangle<int> (0, 0, 550, 530));
    }

    TEST_F (EditorWindowTest, HidesABrowserThatCouldNotStartAndDrawsAMessageInstead)
    {
        ASSERT_NE (browser(), nullptr);
        ASSERT_FALSE (browser()->isBrowserAvailable());
        EXPECT_FALSE (browser()->isVisible());

        // The message: light text across the middle of the page's dark ground.
        const auto ground = juce::Colour (0xff1a1410);
        const auto shot = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);

        for (auto [x, y] : { std::pair { 2, 2 }, { 547, 2 }, { 2, 527 }, { 547, 527 }, { 275, 100 }, { 275, 430 } })
            EXPECT_EQ (shot.getPixelAt (x, y).getARGB(), ground.getARGB()) << "at " << x << ", " << y;

        auto textPixels = 0;

        for (auto y = 235; y < 295; ++y)
            for (auto x = 40; x < 510; ++x)
                textPixels += shot.getPixelAt (x, y).getBrightness() > 0.4f ? 1 : 0;

        EXPECT_GT (textPixels, 200);
    }

    TEST_F (EditorWindowTest, LaysTheBrowserOverANewSizeGivenFromOutside)
    {
        editor->setSize (300, 200);
        ASSERT_NE (browser(), nullptr);
        EXPECT_EQ (browser()->getBounds(), juce::Rectangle<int> (0, 0, 300, 200));
    }

    TEST (CreateEditor, MakesANewEditorForThisProcessorEachTime)
    {
        KryofalAudioProcessor processor;

        std::unique_ptr<juce::AudioProcessorEditor> first (processor.createEditor());
        ASSERT_NE (dynamic_cast<KryofalAudioProcessorEditor*> (first.get()), nullptr);
        EXPECT_EQ (&first->processor, &processor);
        first.reset();

        std::unique_ptr<juce::AudioProcessorEditor> second (processor.createEditor());
        ASSERT_NE (dynamic_cast<KryofalAudioProcessorEditor*> (second.get()), nullptr);
        EXPECT_EQ (&second->processor, &processor);
    }
}
