#pragma once

#include <juce_core/juce_core.h>

// The VST3 SDK's interface headers, from the SDK that comes with JUCE. They are
// not written for JUCE's warning level, so they are read with those warnings off.
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wconversion",
                                     "-Wshadow",
                                     "-Wshadow-field",
                                     "-Wsign-conversion",
                                     "-Wnon-virtual-dtor",
                                     "-Wextra-semi",
                                     "-Wzero-as-null-pointer-constant",
                                     "-Wunused-parameter",
                                     "-Wdeprecated",
                                     "-Wfloat-equal",
                                     "-Wpedantic")

#include <pluginterfaces/base/funknown.h>
#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/base/smartpointer.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivsthostapplication.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstunits.h>
#include <pluginterfaces/vst/vsttypes.h>

JUCE_END_IGNORE_WARNINGS_GCC_LIKE
