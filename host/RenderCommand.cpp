/*
 * Runs the render command. It opens one input, either a WAV file or a generated signal, and loads
 * the plug-in at that input's sample rate. It makes the main buses stereo, then resolves the --set
 * values and the --at timed changes. The signal then streams block by block through processBlock
 * into a WAV writer. Timed changes are sorted by frame, and blocks are cut short so that each
 * change lands on the first frame of a block. If processing or finishing fails, the output is
 * abandoned.
 */
#include "RenderCommand.h"

#include "ParameterAssignment.h"
#include "PluginLoader.h"
#include "SignalGenerator.h"
#include "WavIO.h"

#include <iostream>

namespace
{
    constexpr double defaultSampleRate = 48000.0;
    constexpr int defaultBlockSize = 512;
    // This is the length of a generated signal when --seconds is absent; at 48 kHz it gives 96000
    // frames.
    constexpr double defaultSeconds = 2.0;

    //==============================================================================
    /** A parameter change due at a frame; the render splits its blocks so that
        every change falls on the first frame of a block.
    */
    struct ScheduledChange
    {
        juce::int64 frame = 0;
        TimedParameterAssignment timed;
        // The parameter and normalised value are resolved before rendering, so a bad name or value
        // fails before any audio is written.
        ParameterChange change;
    };

    //==============================================================================
    juce::Result openSource (const HostCommandLine& commandLine, std::unique_ptr<SignalSource>& source, double& sampleRate)
    {
        const auto hasInput = commandLine.hasValue ("--input");
        const auto hasGenerator = commandLine.hasValue ("--generate");

        // Exactly one source must be named; giving both or neither gets the same error.
        if (hasInput == hasGenerator)
            return juce::Result::fail ("render needs either --input FILE or --generate SIGNAL");

        if (hasInput)
        {
            if (commandLine.hasValue ("--seconds"))
                return juce::Result::fail ("--seconds goes with --generate; an --input file has its own length");

            std::unique_ptr<WavFileSource> file;

            if (auto opened = WavFileSource::open (juce::File::getCurrentWorkingDirectory().getChildFile (commandLine.getValue ("--input")), file);
                opened.failed())
                return opened;

            // The file's own rate is used unless another is asked for; the host
            // does not resample, so a different rate is refused.
            if (auto rate = commandLine.getSampleRate (file->getSampleRate(), sampleRate); rate.failed())
                return rate;

            if (! juce::approximatelyEqual (sampleRate, file->getSampleRate()))
                return juce::Result::fail ("the input is at " + juce::String (file->getSampleRate()) + " Hz, not "
                                           + juce::String (sampleRate) + " Hz; the host does not resample");

            source = std::move (file);
            return juce::Result::ok();
        }

        // A generated signal takes the requested rate, or 48 kHz by default, and its length comes
        // from --seconds.
        if (auto rate = commandLine.getSampleRate (defaultSampleRate, sampleRate); rate.failed())
            return rate;

        double seconds = 0.0;

        if (auto duration = commandLine.getSeconds (defaultSeconds, seconds); duration.failed())
            return duration;

        // create refuses an unknown kind and a length shorter than one frame.
        return SignalGenerator::create (commandLine.getValue ("--generate"), sampleRate, seconds, source);
    }

    juce::Result getBitDepth (const HostCommandLine& commandLine, int& bitDepth)
    {
        bitDepth = 32;

        if (! commandLine.hasValue ("--bit-depth"))
            return juce::Result::ok();

        const auto text = commandLine.getValue ("--bit-depth");
        const auto value = HostCommandLine::parseWholeNumber (text);

        // A value that is not a whole number, or is not among WavFileWriter::getBitDepths(), is
        // refused.
        if (! value.has_value() || ! WavFileWriter::getBitDepths().contains ((int) *value))
            return juce::Result::fail ("--bit-depth " + text.quoted() + " is not offered: give 32 (float) or 24");

        bitDepth = (int) *value;
        return juce::Result::ok();
    }

    //==============================================================================
    juce::Result resolveScheduledChanges (const HostCommandLine& commandLine,
                                          const ParameterResolver& resolver,
                                          const SignalSource& source,
                                          std::vector<ScheduledChange>& changes)
    {
        // This is used only to show the signal's length, in seconds, in the error message.
        const auto lengthSeconds = (double) source.getLengthInFrames() / source.getSampleRate();

        for (auto& text : commandLine.getValues ("--at"))
        {
            ScheduledChange scheduled;

            if (auto parsed = TimedParameterAssignment::parse (text, scheduled.timed); parsed.failed())
                return juce::Result::fail ("--at " + parsed.getErrorMessage());

            // Seconds are rounded to the nearest frame; for example, "1.5:NAME=VALUE" at 48 kHz
            // gives frame 72000.
            scheduled.frame = (juce::int64) std::llround (scheduled.timed.seconds * source.getSampleRate());

            // A change on the last frame is accepted; a change at or past the length would never
            // be reached by the render loop.
            if (scheduled.frame >= source.getLengthInFrames())
                return juce::Result::fail ("--at " + text.quoted() + " falls after the end of the signal ("
                                           + juce::String (lengthSeconds, 3) + " s)");

            if (auto resolved = resolver.resolve (scheduled.timed.assignment, scheduled.change); resolved.failed())
                return resolved;

            // Changes are collected in the order given and sorted after the loop; processSignal
            // relies on that sorted order to walk them with one forward iterator.
            changes.push_back (scheduled);
        }

        // Changes due at the same frame keep the order in which they were given.
        std::stable_sort (changes.begin(), changes.end(),
                          [] (const ScheduledChange& a, const ScheduledChange& b) { return a.frame < b.frame; });

        return juce::Result::ok();
    }

    //==============================================================================
    /** The render loop: reads a block of input, applies the changes due at its
        first frame, lets the plug-in process it in place and writes it out.
    */
    juce::Result processSignal (juce::AudioPluginInstance& instance,
                                SignalSource& source,
                                WavFileWriter& writer,
                                int blockSize,
                                const std::vector<ScheduledChange>& changes)
    {
        // The buffer is allocated once at the full block size, and shorter blocks use only its
        // first numFrames samples.
        juce::AudioBuffer<float> buffer (2, blockSize);
        // No MIDI is sent in; the buffer is cleared after each call because processBlock may leave
        // output events in it.
        juce::MidiBuffer midi;
        auto nextChange = changes.begin();
        const auto length = source.getLengthInFrames();

        for (juce::int64 frame = 0; frame < length;)
        {
            // Every change whose frame has been reached is applied before the block is read, so
            // changes due at one frame all take effect together, in sorted order.
            for (; nextChange != changes.end() && nextChange->frame <= frame; ++nextChange)
                nextChange->change.apply();

            // For example, with blockSize 512 and a change at frame 300, the first block is frames
            // 0 to 299, and the change is applied at the start of the next block. Every change at
            // or before frame has just been applied, so the next one lies after frame and a block
            // is never empty.
            auto blockEnd = juce::jmin (length, frame + blockSize);

            if (nextChange != changes.end())
                blockEnd = juce::jmin (blockEnd, nextChange->frame);

            const auto numFrames = (int) (blockEnd - frame);

            if (auto read = source.read (buffer, numFrames); read.failed())
                return read;

            // This view uses the buffer's own memory with numFrames samples, so the plug-in
            // processes exactly that many frames in place, without a copy.
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, numFrames);
            instance.processBlock (block, midi);
            midi.clear();

            // A read or write failure stops the loop and returns to runRender, which abandons the
            // output.
            if (auto written = writer.write (block, numFrames); written.failed())
                return written;

            frame = blockEnd;
        }

        return juce::Result::ok();
    }

    juce::Result prepareStereo (juce::AudioPluginInstance& instance)
    {
        if (instance.getMainBusNumInputChannels() == 2 && instance.getMainBusNumOutputChannels() == 2)
            return juce::Result::ok();

        // Otherwise the first input and output buses are set to stereo and the layout is offered
        // to the plug-in. It fails if either side has no bus, and setBusesLayout is asked only
        // when both buses exist.
        auto layout = instance.getBusesLayout();

        if (layout.inputBuses.size() > 0)
            layout.inputBuses.getReference (0) = juce::AudioChannelSet::stereo();

        if (layout.outputBuses.size() > 0)
            layout.outputBuses.getReference (0) = juce::AudioChannelSet::stereo();

        if (layout.inputBuses.isEmpty() || layout.outputBuses.isEmpty() || ! instance.setBusesLayout (layout))
            return juce::Result::fail ("the plug-in cannot process a stereo input to a stereo output");

        return juce::Result::ok();
    }

    //==============================================================================
    juce::Result runRender (const HostCommandLine& commandLine)
    {
        std::unique_ptr<SignalSource> source;
        double sampleRate = 0.0;
        int blockSize = 0;
        int bitDepth = 0;

        // The source is opened first because its sample rate sets the rate the plug-in is created
        // at.
        if (auto opened = openSource (commandLine, source, sampleRate); opened.failed())
            return opened;

        if (auto size = commandLine.getBlockSize (defaultBlockSize, blockSize); size.failed())
            return size;

        if (auto depth = getBitDepth (commandLine, bitDepth); depth.failed())
            return depth;

        // The output file is created only at the writer step, after loading and every resolve have
        // passed, so those failures leave no new file.
        const auto outputFile = juce::File::getCurrentWorkingDirectory().getChildFile (commandLine.getValue ("--output"));

        std::unique_ptr<LoadedPlugin> plugin;

        if (auto loaded = PluginLoader::load (PluginLoader::getPluginPath (commandLine), sampleRate, blockSize, plugin); loaded.failed())
            return loaded;

        auto& instance = plugin->getInstance();

        // processSignal always passes two channels, so the layout must be stereo before processing
        // starts.
        if (auto stereo = prepareStereo (instance); stereo.failed())
            return stereo;

        const ParameterResolver resolver (instance);
        std::vector<ParameterChange> initialChanges;
        std::vector<ScheduledChange> scheduledChanges;

        if (auto resolved = resolver.resolveSetOptions (commandLine, initialChanges); resolved.failed())
            return resolved;

        if (auto resolved = resolveScheduledChanges (commandLine, resolver, *source, scheduledChanges); resolved.failed())
            return resolved;

        std::unique_ptr<WavFileWriter> writer;

        if (auto created = WavFileWriter::create (outputFile, sampleRate, bitDepth, writer); created.failed())
            return created;

        // Values set before the start reach the processor with the first block.
        for (auto& change : initialChanges)
            change.apply();

        // The instance is prepared just before the loop and released right after it, on both
        // success and failure, so each prepareToPlay has a matching releaseResources.
        instance.setNonRealtime (true);
        instance.prepareToPlay (sampleRate, blockSize);
        auto processed = processSignal (instance, *source, *writer, blockSize, scheduledChanges);
        instance.releaseResources();

        if (processed.failed())
        {
            // A partial output is abandoned, not finished, both here and when finish itself fails.
            writer->abandon();
            return processed;
        }

        if (auto finished = writer->finish(); finished.failed())
        {
            writer->abandon();
            return finished;
        }

        std::cout << "wrote " << outputFile.getFullPathName() << std::endl;
        return juce::Result::ok();
    }
}

//==============================================================================
HostCommand makeRenderCommand()
{
    // The command is the single word "render"; --set and --at may be repeated, and runRender
    // receives the parsed command line.
    return { { "render" },
             "process a WAV file (refused if its header announces more samples than it holds) or a generated signal through the plug-in and write a WAV file",
             { { "--plugin", HostOption::Kind::value, "BUNDLE" },
               { "--input", HostOption::Kind::value, "FILE.wav" },
               { "--generate", HostOption::Kind::value, "tone|chord|noise|silence" },
               { "--seconds", HostOption::Kind::value, "SECONDS" },
               { "--sample-rate", HostOption::Kind::value, "HZ" },
               { "--block-size", HostOption::Kind::value, "SAMPLES" },
               { "--set", HostOption::Kind::repeatedValue, "NAME=VALUE" },
               { "--at", HostOption::Kind::repeatedValue, "SECONDS:NAME=VALUE" },
               { "--bit-depth", HostOption::Kind::value, "32|24" },
               { "--output", HostOption::Kind::value, "FILE.wav", true } },
             runRender };
}
