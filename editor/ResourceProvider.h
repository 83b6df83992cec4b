#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <optional>

//==============================================================================
/**
    Answers the editor's browser with the page and its assets, all compiled into
    the module: nothing is read from disk or fetched from a network.

    The path is matched exactly (whole string, letter case counting, nothing
    decoded). A known path gets a fresh copy of its file with its MIME type;
    any other gets nothing and the log line "Resource not found: " + path.
*/
std::optional<juce::WebBrowserComponent::Resource> provideResource (const juce::String& path);
