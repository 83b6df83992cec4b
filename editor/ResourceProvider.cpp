#include "ResourceProvider.h"

#include <KryofalWebData.h>

namespace
{
    struct EmbeddedFile
    {
        const char* path;
        const char* data;
        int size;
        const char* mimeType;
    };

    // "/" and "/index.html" are both the page: the browser is sent to the root.
    const EmbeddedFile embeddedFiles[] =
    {
        { "/",                                KryofalWeb::index_html,              KryofalWeb::index_htmlSize,              "text/html" },
        { "/index.html",                      KryofalWeb::index_html,              KryofalWeb::index_htmlSize,              "text/html" },
        { "/js/juce/index.js",                KryofalWeb::index_js,                KryofalWeb::index_jsSize,                "text/javascript" },
        { "/js/juce/check_native_interop.js", KryofalWeb::check_native_interop_js, KryofalWeb::check_native_interop_jsSize, "text/javascript" },
        { "/assets/paper1.jpg",               KryofalWeb::paper1_jpg,              KryofalWeb::paper1_jpgSize,              "image/jpeg" },
        { "/assets/muscles.png",              KryofalWeb::muscles_png,             KryofalWeb::muscles_pngSize,             "image/png" },
    };
}

std::optional<juce::WebBrowserComponent::Resource> provideResource (const juce::String& path)
{
    for (const auto& file : embeddedFiles)
    {
        if (path == file.path)
        {
            // The framework takes ownership of what we return, so every request
            // gets its own copy and the embedded bytes are never handed out.
            const auto* bytes = reinterpret_cast<const std::byte*> (file.data);
            return juce::WebBrowserComponent::Resource { std::vector<std::byte> (bytes, bytes + file.size),
                                                         juce::String (file.mimeType) };
        }
    }

    juce::Logger::writeToLog ("Resource not found: " + path);
    return std::nullopt;
}
