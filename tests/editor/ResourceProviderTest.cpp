/*
 * Checks how the provider maps a request path to a resource. Each path in a fixed table gives that
 * file's exact bytes from the source tree and its MIME type, and logs nothing. Any other string
 * gives nothing and logs one line naming it. Every call returns bytes the caller can change
 * without affecting later results. A fixture installs a capturing logger before each test and
 * removes it afterwards, so the tests can read exactly what was logged.
 */
#include "editor/ResourceProvider.h"

#include <gtest/gtest.h>

namespace
{
    // Catches what the provider writes through the framework's logger.
    struct CapturingLogger  : public juce::Logger
    {
        // Keeps every message in order, so a test can compare the whole log with an exact list.
        void logMessage (const juce::String& message) override   { lines.add (message); }

        juce::StringArray lines;
    };

    class ResourceProviderTest  : public ::testing::Test
    {
    protected:
        // Installing the logger for each test gives every test an empty log. TearDown removes it
        // before the fixture, and with it the logger, is destroyed, so the framework is never left
        // holding a destroyed logger.
        void SetUp() override      { juce::Logger::setCurrentLogger (&logger); }
        void TearDown() override   { juce::Logger::setCurrentLogger (nullptr); }

        CapturingLogger logger;
    };

    // Resolves against the directory the build passes in as KRYOFAL_SOURCE_DIR, so the expected
    // bytes come from the files themselves and not from the provider.
    juce::File sourceFile (const char* relativePath)
    {
        return juce::File (KRYOFAL_SOURCE_DIR).getChildFile (relativePath);
    }

    // An unreadable file fails the current test but still returns an empty vector, so the
    // comparison that uses it fails instead of crashing.
    std::vector<std::byte> bytesOf (const juce::File& file)
    {
        juce::MemoryBlock block;
        EXPECT_TRUE (file.loadFileAsData (block)) << file.getFullPathName();
        const auto* data = static_cast<const std::byte*> (block.getData());
        return { data, data + block.getSize() };
    }

    //==============================================================================
    struct ServedFile
    {
        const char* path;
        juce::File file;
        const char* mimeType;
    };

    // Makes the framework name each parameterised case by its request path in its output.
    void PrintTo (const ServedFile& served, std::ostream* os)   { *os << served.path; }

    // The framework's own script module is served as the JUCE tree holds it.
    const ServedFile servedFiles[] =
    {
        { "/",                                sourceFile ("web/index.html"),                       "text/html" },
        { "/index.html",                      sourceFile ("web/index.html"),                       "text/html" },
        { "/js/juce/index.js",                juce::File (KRYOFAL_JUCE_SCRIPT_MODULE),             "text/javascript" },
        { "/js/juce/check_native_interop.js", sourceFile ("web/js/juce/check_native_interop.js"), "text/javascript" },
        { "/assets/paper1.jpg",               sourceFile ("web/assets/paper1.jpg"),                "image/jpeg" },
        { "/assets/muscles.png",              sourceFile ("web/assets/muscles.png"),               "image/png" },
    };

    class KnownPathTest  : public ResourceProviderTest,
                           public ::testing::WithParamInterface<ServedFile>
    {
    };

    TEST_P (KnownPathTest, ServesTheFileAsTheSourceTreeHoldsItWithItsMimeType)
    {
        const auto& served = GetParam();
        const auto resource = provideResource (served.path);

        ASSERT_TRUE (resource.has_value());
        EXPECT_EQ (resource->mimeType, juce::String (served.mimeType));
        EXPECT_TRUE (resource->data == bytesOf (served.file)) << "bytes differ from " << served.file.getFullPathName();
        // Only misses are logged, so a path that is found must leave the log empty.
        EXPECT_TRUE (logger.lines.isEmpty()) << logger.lines.joinIntoString ("\n");
    }

    INSTANTIATE_TEST_SUITE_P (EverySharedPath, KnownPathTest, ::testing::ValuesIn (servedFiles));

    //==============================================================================
    // Formats the page and the browser rely on, independent of the files' contents.
    TEST_F (ResourceProviderTest, ServesTheScriptsAtTheirKnownSizesAndTheImagesWithTheirSignatures)
    {
        // The table test only checks that the provider agrees with the files. These fixed sizes
        // and signatures also catch a file in the tree that has itself been replaced or cut short.
        EXPECT_EQ (provideResource ("/js/juce/index.js")->data.size(), 17959u);
        EXPECT_EQ (provideResource ("/js/juce/check_native_interop.js")->data.size(), 274u);

        const auto jpeg = provideResource ("/assets/paper1.jpg")->data;
        ASSERT_GE (jpeg.size(), 2u);
        // 0xFF 0xD8 is the JPEG start-of-image marker that every JPEG file begins with.
        EXPECT_EQ (jpeg[0], std::byte { 0xff });
        EXPECT_EQ (jpeg[1], std::byte { 0xd8 });

        // The standard eight-byte PNG signature. The size assertion before the comparison keeps
        // std::equal from reading past a short resource.
        const std::byte pngSignature[] = { std::byte { 0x89 }, std::byte { 'P' }, std::byte { 'N' }, std::byte { 'G' },
                                           std::byte { 0x0d }, std::byte { 0x0a }, std::byte { 0x1a }, std::byte { 0x0a } };
        const auto png = provideResource ("/assets/muscles.png")->data;
        ASSERT_GE (png.size(), sizeof (pngSignature));
        EXPECT_TRUE (std::equal (std::begin (pngSignature), std::end (pngSignature), png.begin()));
    }

    //==============================================================================
    class UnknownPathTest  : public ResourceProviderTest,
                             public ::testing::WithParamInterface<const char*>
    {
    };

    TEST_P (UnknownPathTest, GivesNothingAndLogsExactlyThePath)
    {
        const juce::String path (GetParam());

        EXPECT_FALSE (provideResource (path).has_value());
        // Equality with a one-entry array requires exactly one log line, with the path given
        // verbatim, including the empty string.
        EXPECT_EQ (logger.lines, juce::StringArray ("Resource not found: " + path));
    }

    // Matching is exact on the whole string. Differing case, a query string, a missing leading
    // slash, a trailing or doubled slash, a bare directory, percent-encoding and a file not in the
    // table are all misses.
    INSTANTIATE_TEST_SUITE_P (AnythingNotInTheTable, UnknownPathTest,
                              ::testing::Values ("/INDEX.HTML",
                                                 "/Index.html",
                                                 "/assets/Paper1.jpg",
                                                 "/index.html?v=2",
                                                 "/?v=2",
                                                 "/assets/muscles.png?x",
                                                 "index.html",
                                                 "js/juce/index.js",
                                                 "assets/paper1.jpg",
                                                 "/assets/",
                                                 "/js/juce/",
                                                 "/assets/paper1.jpg/",
                                                 "/js/juce/index%2Ejs",
                                                 "//index.html",
                                                 "/favicon.ico",
                                                 ""));

    //==============================================================================
    TEST_F (ResourceProviderTest, EveryCallGivesItsOwnCopy)
    {
        // Zeroing one result's bytes must leave another result, a later call and the "/" alias
        // unchanged. This shows that no result shares storage with another result or with what the
        // provider keeps.
        auto first = provideResource ("/index.html");
        const auto second = provideResource ("/index.html");
        ASSERT_TRUE (first.has_value() && second.has_value());
        ASSERT_FALSE (first->data.empty());

        const auto original = second->data;
        for (auto& b : first->data)
            b = std::byte { 0 };

        EXPECT_EQ (second->data, original);
        EXPECT_EQ (provideResource ("/index.html")->data, original);
        EXPECT_EQ (provideResource ("/")->data, original);
    }
}
