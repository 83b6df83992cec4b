# The plug-in: one module "Kryofal" by "Tamsvale Audio", VST3 only.
# Here it builds Kryofal.vst3/Contents/x86_64-linux/Kryofal.so; on 64-bit
# Windows the same description builds Kryofal.vst3 with the WebView2 backend.

if (WIN32 AND NOT CMAKE_SIZEOF_VOID_P EQUAL 8)
    message (FATAL_ERROR "Kryofal is built for 64-bit Windows only")
endif()

juce_add_plugin (Kryofal
    PRODUCT_NAME "Kryofal"
    COMPANY_NAME "Tamsvale Audio"
    BUNDLE_ID com.tamsvale.kryofal
    VERSION 2.0.0
    PLUGIN_MANUFACTURER_CODE Tmsv
    PLUGIN_CODE KRYF
    FORMATS VST3
    VST3_CATEGORIES Fx
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT FALSE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    NEEDS_WEB_BROWSER TRUE
    NEEDS_WEBVIEW2 TRUE
    COPY_PLUGIN_AFTER_BUILD ${KRYOFAL_INSTALL_VST3})

target_sources (Kryofal
    PRIVATE
        processor/PluginProcessor.cpp
        processor/ParameterLayout.cpp
        processor/EnginePreparation.cpp
        processor/FreezeControl.cpp
        processor/GrainEngine.cpp
        processor/GrainKernels.cpp
        processor/SpliceSearch.cpp
        processor/SpliceKernels.cpp
        processor/SavedState.cpp
        editor/PluginEditor.cpp
        editor/BrowserEngineLibraries.cpp
        editor/ResourceProvider.cpp)

target_include_directories (Kryofal PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}")

target_compile_definitions (Kryofal
    PUBLIC
        JUCE_WEB_BROWSER=1
        JUCE_USE_CURL=0
        JUCE_USE_FLAC=0
        JUCE_USE_OGGVORBIS=0
        JUCE_VST3_CAN_REPLACE_VST2=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0)

# The engine's arithmetic is part of the product: every sum is formed in the
# written order, in single precision, with no fused multiply-add contraction.
# The options for that depend on the compiler (KRYOFAL_EXACT_FLOAT_OPTIONS,
# chosen in the top-level CMakeLists.txt); the same options reach the tests
# and benchmarks below.
target_compile_options (Kryofal PRIVATE ${KRYOFAL_EXACT_FLOAT_OPTIONS})

# Highway's AVX3_ZEN4 and AVX3_SPR forms of the vector kernels compile to the
# very instructions of its AVX3 form (scripts/compare-avx512-kernels.py
# compares them), so only AVX3 is built, and processors with those
# extensions run it. Public, so that the tests and benchmarks, which
# enumerate the compiled targets, see the same ones as the kernel files.
target_compile_definitions (Kryofal PUBLIC "HWY_DISABLED_TARGETS=(HWY_AVX3_ZEN4|HWY_AVX3_SPR)")

# The page and everything it loads are compiled into the module; the editor's
# browser is served from these and never reads a file or the network.
# JUCE's own script module is taken from the JUCE tree the build uses, so it
# always matches the framework's relays; it is never kept in the repository.
# The page tests serve a copy of it from the build folder, at the path the page
# imports it from. A build writes nothing into web/: checkouts may be read-only,
# and several build folders may share one.
set (KRYOFAL_WEB_DIR "${CMAKE_CURRENT_SOURCE_DIR}/web")
set (KRYOFAL_JUCE_SCRIPT_MODULE "${KRYOFAL_JUCE_DIR}/modules/juce_gui_extra/native/javascript/index.js")
set (KRYOFAL_SERVED_SCRIPT_MODULE "${CMAKE_CURRENT_BINARY_DIR}/web/js/juce/index.js")
configure_file ("${KRYOFAL_JUCE_SCRIPT_MODULE}" "${KRYOFAL_SERVED_SCRIPT_MODULE}" COPYONLY)

juce_add_binary_data (KryofalWebData
    HEADER_NAME KryofalWebData.h
    NAMESPACE KryofalWeb
    SOURCES
        "${KRYOFAL_WEB_DIR}/index.html"
        "${KRYOFAL_JUCE_SCRIPT_MODULE}"
        "${KRYOFAL_WEB_DIR}/js/juce/check_native_interop.js"
        "${KRYOFAL_WEB_DIR}/assets/paper1.jpg"
        "${KRYOFAL_WEB_DIR}/assets/muscles.png")

target_link_libraries (Kryofal
    PRIVATE
        KryofalWebData
        juce::juce_audio_processors
        juce::juce_dsp
        juce::juce_gui_extra
    PUBLIC
        hwy
        juce::juce_recommended_config_flags
        juce::juce_recommended_warning_flags)

# Lets other targets (tests, benchmarks) compile against the processor the way
# the plug-in does, and link the shared code without compiling JUCE again.
add_library (kryofal_shared_code INTERFACE)
target_link_libraries (kryofal_shared_code INTERFACE Kryofal)
target_include_directories (kryofal_shared_code INTERFACE $<TARGET_PROPERTY:Kryofal,INCLUDE_DIRECTORIES>)
target_compile_definitions (kryofal_shared_code INTERFACE $<TARGET_PROPERTY:Kryofal,COMPILE_DEFINITIONS>)
target_compile_options (kryofal_shared_code INTERFACE ${KRYOFAL_EXACT_FLOAT_OPTIONS})
