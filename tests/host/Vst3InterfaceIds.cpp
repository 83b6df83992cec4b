// The VST3 SDK's interface IDs and FUnknown helpers, compiled from the SDK that
// comes with JUCE. kryofal-host gets them from JUCE's VST3 hosting; a test
// program links the plug-in's shared code instead, which has no VST3 hosting,
// so the test that talks to the module directly compiles them here.

#include <pluginterfaces/base/funknown.cpp>
#include <pluginterfaces/base/coreiids.cpp>
#include <public.sdk/source/vst/vstinitiids.cpp>
