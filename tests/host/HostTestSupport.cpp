/*
 * Runs the built kryofal-host as a child process and builds the files the host tests feed it.
 * runHost spawns the host with pipes on its stdout and stderr and reads both until they close or a
 * deadline passes. It then reaps the child and records its exit code, or the signal that ended it,
 * in a HostRun, whose getJson, getErrorLines and describe read that captured text. ScratchFolder
 * gives each test a fresh temporary folder that is deleted with the object. writeRiffFile lays
 * chunks down byte by byte with sizes the caller chooses, so a header can announce more than a
 * file holds.
 */
#include "HostTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// The process environment, copied into the child's unless overridden.
extern char** environ;

namespace
{
    // A generous bound, far above any command's real time, that turns a hang
    // into a failure instead of a stuck test run.
    constexpr auto hostTimeout = std::chrono::seconds (120);

    // Copies each NAME=VALUE entry unless its name is overridden, then appends the overrides, so
    // an override replaces a variable instead of adding a second one with the same name.
    std::vector<std::string> makeEnvironment (const std::vector<std::pair<juce::String, juce::String>>& overrides)
    {
        std::vector<std::string> result;

        for (auto** entry = environ; *entry != nullptr; ++entry)
        {
            const std::string text (*entry);
            // An entry without '=' gives npos, and its whole text is taken as the name.
            const auto name = text.substr (0, text.find ('='));
            const auto overridden = std::any_of (overrides.begin(), overrides.end(),
                                                 [&] (auto& o) { return o.first.toStdString() == name; });

            if (! overridden)
                result.push_back (text);
        }

        for (auto& [name, value] : overrides)
            result.push_back (name.toStdString() + "=" + value.toStdString());

        return result;
    }

    // The pointers point into the strings, which must outlive them and not change; the trailing
    // nullptr ends the list as argv and envp require.
    std::vector<char*> makePointers (std::vector<std::string>& strings)
    {
        std::vector<char*> pointers;

        for (auto& s : strings)
            pointers.push_back (s.data());

        pointers.push_back (nullptr);
        return pointers;
    }
}

//==============================================================================
juce::var HostRun::getJson() const
{
    // Parses stdout as JSON; on text that is not JSON, juce::JSON::parse returns a void var.
    return juce::JSON::parse (juce::String::fromUTF8 (standardOutput.c_str(), (int) standardOutput.size()));
}

// Splits stderr into lines without the empty ones, so "msg\n" gives exactly one line.
juce::StringArray HostRun::getErrorLines() const
{
    auto lines = juce::StringArray::fromLines (juce::String::fromUTF8 (standardError.c_str(), (int) standardError.size()));
    lines.removeEmptyStrings();
    return lines;
}

std::string HostRun::describe() const
{
    // A timeout is reported first, because it ends in a SIGKILL whose signal runHost does not
    // record.
    std::string text = timedOut ? "timed out" : signal != 0 ? "killed by signal " + std::to_string (signal)
                                                            : "exit code " + std::to_string (exitCode);
    return text + "; stderr: " + standardError;
}

HostRun runHost (const juce::StringArray& arguments,
                 const std::vector<std::pair<juce::String, juce::String>>& environment)
{
    HostRun run;

    // argv[0] is also the path given to posix_spawn, which does not search PATH, so it must be a
    // full path.
    std::vector<std::string> argumentStrings { KRYOFAL_HOST_PATH };

    for (auto& a : arguments)
        argumentStrings.push_back (a.toStdString());

    auto environmentStrings = makeEnvironment (environment);
    auto argv = makePointers (argumentStrings);
    auto envp = makePointers (environmentStrings);

    int outputPipe[2], errorPipe[2];

    // O_CLOEXEC keeps the parent's pipe ends out of the child; the dup2 copies on descriptors 1
    // and 2 lack the flag and survive exec.
    if (pipe2 (outputPipe, O_CLOEXEC) != 0 || pipe2 (errorPipe, O_CLOEXEC) != 0)
    {
        ADD_FAILURE() << "could not make pipes";
        return run;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, outputPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2 (&actions, errorPipe[1], STDERR_FILENO);

    pid_t pid = 0;
    const auto spawned = posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy (&actions);
    // The parent drops its write ends at once; otherwise the pipes never report end of file and
    // the loop below runs until the timeout.
    close (outputPipe[1]);
    close (errorPipe[1]);

    if (spawned != 0)
    {
        close (outputPipe[0]);
        close (errorPipe[0]);
        ADD_FAILURE() << "could not start " << argv[0] << ": " << std::strerror (spawned);
        return run;
    }

    // Both read ends are polled together, so a child that fills one pipe while the parent waits on
    // the other cannot deadlock.
    pollfd streams[] = { { outputPipe[0], POLLIN, 0 }, { errorPipe[0], POLLIN, 0 } };
    std::string* destinations[] = { &run.standardOutput, &run.standardError };
    const auto deadline = std::chrono::steady_clock::now() + hostTimeout;
    int openStreams = 2;

    while (openStreams > 0)
    {
        // Recomputed on each pass, so the deadline counts from the spawn, up to 120 s in total.
        const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now());

        // When the deadline passes, the child is killed; the still-open pipes are closed below and
        // waitpid reaps it.
        if (remaining.count() <= 0)
        {
            run.timedOut = true;
            kill (pid, SIGKILL);
            break;
        }

        // A failed poll is retried, e.g. when it is interrupted by a signal; the loop checks the
        // deadline again first.
        if (poll (streams, 2, (int) remaining.count()) < 0)
            continue;

        for (int i = 0; i < 2; ++i)
        {
            // An fd of -1 marks a closed stream; poll ignores negative descriptors and leaves
            // their revents at 0.
            if (streams[i].fd < 0 || streams[i].revents == 0)
                continue;

            char buffer[4096];
            // A hangup also sets revents; read then returns 0 and the stream is closed.
            const auto count = read (streams[i].fd, buffer, sizeof (buffer));

            if (count > 0)
            {
                destinations[i]->append (buffer, (size_t) count);
            }
            else
            {
                // End of file or a read error closes the stream; the loop ends when both are
                // closed.
                close (streams[i].fd);
                streams[i].fd = -1;
                --openStreams;
            }
        }
    }

    // Only streams left open by a timeout remain here.
    for (auto& stream : streams)
        if (stream.fd >= 0)
            close (stream.fd);

    int status = 0;
    // Blocks until the child ends, which is prompt after a SIGKILL.
    waitpid (pid, &status, 0);

    // A signal is recorded only if it was not the timeout's own SIGKILL, so describe reports that
    // case as a timeout.
    if (WIFEXITED (status))
        run.exitCode = WEXITSTATUS (status);
    else if (WIFSIGNALED (status) && ! run.timedOut)
        run.signal = WTERMSIG (status);

    return run;
}

juce::String getBuiltPluginPath()
{
    // The bundle path is fixed when the tests are built.
    return KRYOFAL_VST3_PATH;
}

//==============================================================================
ScratchFolder::ScratchFolder()
    : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                  .getNonexistentChildFile ("kryofal-host-test", {}, false))
{
    folder.createDirectory();
}

ScratchFolder::~ScratchFolder()
{
    // Removes the folder and everything written into it.
    folder.deleteRecursively();
}

//==============================================================================
WavFileContents readWavFile (const juce::File& file)
{
    WavFileContents contents;
    juce::WavAudioFormat wav;
    // The reader takes ownership of the stream; an unreadable file gives a null reader and a
    // recorded failure.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));

    if (reader == nullptr)
    {
        ADD_FAILURE() << "cannot read " << file.getFullPathName() << " as WAV";
        return contents;
    }

    contents.numChannels = (int) reader->numChannels;
    contents.sampleRate = reader->sampleRate;
    contents.bitsPerSample = (int) reader->bitsPerSample;
    contents.usesFloatingPointData = reader->usesFloatingPointData;
    // The whole file is read into one buffer sized from the reader's length.
    contents.samples.setSize (contents.numChannels, (int) reader->lengthInSamples);
    reader->read (&contents.samples, 0, (int) reader->lengthInSamples, 0, true, true);
    return contents;
}

void writeWavFile (const juce::File& file, const juce::AudioBuffer<float>& samples, double sampleRate)
{
    // Deleted first, because a juce::FileOutputStream opened on an existing file appends to it.
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    juce::WavAudioFormat wav;
    // The writer is asked for 32 bits per sample and no metadata.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, (unsigned int) samples.getNumChannels(), 32, {}, 0));

    ASSERT_NE (writer, nullptr);
    // The writer owns the stream only once it exists, so ownership is released after the check; if
    // the check fails, the unique_ptr still deletes the stream.
    stream.release();
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples()));
}

juce::AudioBuffer<float> makeNoise (int numChannels, int numFrames)
{
    juce::AudioBuffer<float> noise (numChannels, numFrames);
    // A fixed seed, so every run writes the same noise, in the range -0.5 to 0.5.
    juce::Random random (1234);

    for (int channel = 0; channel < numChannels; ++channel)
        for (int i = 0; i < numFrames; ++i)
            noise.setSample (channel, i, random.nextFloat() - 0.5f);

    return noise;
}

//==============================================================================
RiffChunk makeFormatChunk (int formatTag, int numChannels, int bitsPerSample, int sampleRate)
{
    // Bytes per frame, with each sample rounded up to whole bytes: 2 channels of 7 bits give 2 × 1
    // = 2; 2 channels of 16 bits give 4.
    const auto blockAlign = numChannels * ((bitsPerSample + 7) / 8);

    juce::MemoryOutputStream out;
    out.writeShort ((short) formatTag);
    // The uint16 cast keeps the low 16 bits, so 65535 channels are written as the largest 16-bit
    // value.
    out.writeShort ((short) (juce::uint16) numChannels);
    out.writeInt (sampleRate);
    out.writeInt (sampleRate * blockAlign);
    // The cast keeps only the low 16 bits; for 65535 channels of 16 bits, 131070 is written as
    // 65534.
    out.writeShort ((short) (juce::uint16) blockAlign);
    out.writeShort ((short) bitsPerSample);
    // The fields follow WAV order (tag, channels, rate, byte rate, block align, bits),
    // little-endian as OutputStream writes them.
    return { "fmt ", out.getMemoryBlock() };
}

juce::MemoryBlock makeNoiseBytes (size_t numBytes)
{
    juce::MemoryBlock bytes (numBytes);
    // A fixed seed, so every run writes the same bytes.
    juce::Random random (4321);

    for (size_t i = 0; i < numBytes; ++i)
        bytes[i] = (char) random.nextInt (256);

    return bytes;
}

void writeRiffFile (const juce::File& file, const std::vector<RiffChunk>& chunks, bool asRf64)
{
    // A chunk's announced size is its real size unless the caller gave one.
    const auto announcedSize = [] (const RiffChunk& chunk) { return chunk.announcedSize.value_or ((juce::uint64) chunk.bytes.getSize()); };

    juce::MemoryOutputStream list;

    for (size_t i = 0; i < chunks.size(); ++i)
    {
        const auto& chunk = chunks[i];
        const auto isRf64Data = asRf64 && juce::String (chunk.id) == "data";

        list.write (chunk.id, 4);
        // In RF64 the data header holds -1 and the real size goes in ds64; other sizes keep their
        // low 32 bits.
        list.writeInt (isRf64Data ? -1 : (int) (juce::uint32) announcedSize (chunk));
        // The real bytes are written whatever size was announced, which is how a header comes to
        // claim more than the file holds.
        list << chunk.bytes;

        // RIFF chunks start on even offsets, so an odd-sized chunk is padded, except the last one,
        // judged by its real size.
        if (chunk.bytes.getSize() % 2 != 0 && i + 1 < chunks.size())
            list.writeByte (0);
    }

    juce::MemoryOutputStream out;

    if (asRf64)
    {
        // The announced size of the data chunk, the last one if there are several, goes into ds64.
        juce::uint64 dataSize = 0;

        for (auto& chunk : chunks)
            if (juce::String (chunk.id) == "data")
                dataSize = announcedSize (chunk);

        constexpr int ds64Size = 28;
        out.write ("RF64", 4);
        out.writeInt (-1);
        out.write ("WAVE", 4);
        out.write ("ds64", 4);
        out.writeInt (ds64Size);
        // Counts "WAVE" (4), the ds64 header (8), its body (28) and every chunk after it.
        out.writeInt64 ((juce::int64) (4 + 8 + ds64Size + list.getDataSize()));    // the RIFF size
        out.writeInt64 ((juce::int64) dataSize);
        // The ds64 body is 28 bytes: three 64-bit values and a zero table count.
        out.writeInt64 (0);                                                         // sample count, unused
        out.writeInt (0);                                                           // no table
    }
    else
    {
        out.write ("RIFF", 4);
        // The RIFF size counts "WAVE" plus all chunks, so a 19200-byte data chunk after a 24-byte
        // fmt chunk gives 4 + 32 + 19208 = 19244.
        out.writeInt ((int) (4 + list.getDataSize()));
        out.write ("WAVE", 4);
    }

    out << list.getMemoryBlock();
    // Replaces any existing file with the assembled bytes.
    file.replaceWithData (out.getData(), out.getDataSize());
}
