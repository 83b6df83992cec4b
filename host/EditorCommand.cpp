/*
 * Implements the host's "editor" command: it loads a plug-in, applies any --set values, then opens
 * the plug-in's editor in a window one or more times while printing one stdout line per event
 * ("opened", "closed", "change", "gesture-begin", "gesture-end", "automate", "error").
 * makeEditorCommand hands runEditor to the command table, and runEditor loads the plug-in, reads
 * the options and gives both to an EditorSession. The session runs the JUCE message loop, opening
 * and closing windows from timer ticks, the window's close button and stdin lines delivered by
 * StdinReader. Teardown always happens after the loop has stopped, in the fixed order tearDown
 * sets.
 */
#include "EditorCommand.h"

#include "ParameterAssignment.h"
#include "PluginLoader.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

#include <poll.h>
#include <unistd.h>

namespace
{
    // Given to PluginLoader::load together with the block size when the plug-in is loaded for this
    // command.
    constexpr double editorSampleRate = 48000.0;
    constexpr int editorBlockSize = 512;

    // Lines go out whole and at once: a test reads them while the window is open.
    void printLine (const juce::String& line)
    {
        std::cout << line.toStdString() << std::endl;
    }

    // "Grain Size" is printed as "GRAIN_SIZE", the way the command line names it.
    juce::String getPrintedName (const juce::AudioProcessorParameter& parameter)
    {
        // Trimming comes before the replacement, so padding around a name never turns into leading
        // or trailing underscores.
        return parameter.getName (128).trim().toUpperCase().replaceCharacter (' ', '_');
    }

    //==============================================================================
    /** JUCE prepares Xlib for threads and installs its forgiving X error handler
        only inside a JUCE application, and a plug-in never does. A host must,
        as every Linux host does: the plug-in's window code asks for properties
        that exist only under a window manager, and Xlib's default handler ends
        the process at the first such error. XInitThreads must come before any
        other Xlib call, so this runs before the plug-in is loaded.
    */
    void prepareXlibForPluginWindows()
    {
       #if JUCE_LINUX || JUCE_BSD
        using InitThreads = int (*)();
        using ErrorHandler = int (*) (void* display, void* event);
        using SetErrorHandler = ErrorHandler (*) (ErrorHandler);

        // Static, so the handle stays open after this function returns; a local DynamicLibrary
        // would close libX11 when it is destroyed.
        static juce::DynamicLibrary xlib;

        // Without libX11 nothing is prepared, and the plug-in is still loaded and run.
        if (! xlib.open ("libX11.so.6"))
            return;

        // Each function is looked up separately, and a missing one is simply skipped.
        if (auto* initThreads = reinterpret_cast<InitThreads> (xlib.getFunction ("XInitThreads")))
            initThreads();

        // The captureless lambda converts to a plain function pointer; returning 0 makes every X
        // error be ignored.
        if (auto* setErrorHandler = reinterpret_cast<SetErrorHandler> (xlib.getFunction ("XSetErrorHandler")))
            setErrorHandler ([] (void*, void*) { return 0; });
       #endif
    }

    //==============================================================================
    /** Prints what reaches the host from the plug-in: gestures and value changes. */
    struct ParameterReporter  : public juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor* processor, int index, float newValue) override
        {
            // A juce::Array returns null for an index out of range, so an unknown index prints
            // nothing; a valid one prints e.g. "change MIX 0.500000 50%", with the value to six
            // places and then the parameter's own text.
            if (auto* parameter = processor->getParameters()[index])
                printLine ("change " + getPrintedName (*parameter) + " " + juce::String (newValue, 6)
                           + " " + parameter->getText (newValue, 128));
        }

        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor* processor, int index) override
        {
            if (auto* parameter = processor->getParameters()[index])
                printLine ("gesture-begin " + getPrintedName (*parameter));
        }

        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor* processor, int index) override
        {
            if (auto* parameter = processor->getParameters()[index])
                printLine ("gesture-end " + getPrintedName (*parameter));
        }

        // Other processor changes are not reported.
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    };

    //==============================================================================
    /** Reads lines from stdin on a thread of its own and hands each to the
        message thread. End of input arrives as an empty optional.
    */
    class StdinReader  : private juce::Thread
    {
    public:
        using Callback = std::function<void (std::optional<juce::String>)>;

        explicit StdinReader (Callback callbackToUse)
            : Thread ("kryofal-host stdin"), callback (std::move (callbackToUse))
        {
            // The thread starts in the constructor, so the callback can be queued as soon as the
            // reader exists.
            startThread();
        }

        ~StdinReader() override
        {
            // poll() wakes every 50 ms, so the thread sees the request promptly.
            stopThread (2000);
        }

    private:
        void run() override
        {
            std::string pending;

            while (! threadShouldExit())
            {
                pollfd input { STDIN_FILENO, POLLIN, 0 };

                // A timeout or a poll error both go round again, so threadShouldExit is checked at
                // least every 50 ms.
                if (::poll (&input, 1, 50) <= 0)
                    continue;

                char buffer[256];
                const auto bytesRead = ::read (STDIN_FILENO, buffer, sizeof (buffer));

                // Zero bytes means end of input; a read error is treated the same way, and the
                // thread ends after queuing the empty optional.
                if (bytesRead <= 0)
                {
                    deliver (std::nullopt);
                    return;
                }

                pending.append (buffer, (size_t) bytesRead);

                // Every complete line in the buffer is delivered and a partial one is kept for the
                // next read: reading "set MIX=1\nclo" delivers "set MIX=1" and keeps "clo". Text
                // after the last newline is never delivered once input ends.
                for (auto newline = pending.find ('\n'); newline != std::string::npos; newline = pending.find ('\n'))
                {
                    // trim also strips a trailing carriage return and any surrounding spaces.
                    deliver (juce::String::fromUTF8 (pending.data(), (int) newline).trim());
                    pending.erase (0, newline + 1);
                }
            }
        }

        void deliver (std::optional<juce::String> line)
        {
            // The lambda holds its own copies of the callback and the line, so it runs later on
            // the message thread without touching this reader.
            juce::MessageManager::callAsync ([safeCallback = callback, line] { safeCallback (line); });
        }

        Callback callback;
    };

    //==============================================================================
    class EditorWindow  : public juce::DocumentWindow
    {
    public:
        EditorWindow (juce::AudioProcessorEditor* editor, std::function<void()> onCloseButton)
            : DocumentWindow ("Kryofal", juce::Colours::black, DocumentWindow::closeButton),
              closeButtonCallback (std::move (onCloseButton))
        {
            setUsingNativeTitleBar (true);
            setResizable (false, false);
            // The window takes ownership of the editor and sizes itself to it, so destroying the
            // window deletes the editor.
            setContentOwned (editor, true);
            // Centres at the size the content just gave the window.
            centreWithSize (getWidth(), getHeight());
            setVisible (true);
        }

        void closeButtonPressed() override   { closeButtonCallback(); }

    private:
        std::function<void()> closeButtonCallback;
    };

    //==============================================================================
    struct TimedChange
    {
        // Seconds after the opening starts; the same list plays again in every opening.
        double seconds = 0.0;
        juce::String text;
        ParameterChange change;
    };

    struct EditorOptions
    {
        int openings = 1;
        // Empty means openings close only through the close button, "close" or the end of stdin.
        std::optional<double> secondsPerOpening;
        bool commandsFromStdin = false;
        // When set, the last opening ends the loop with its window still open, and the window goes
        // in tearDown.
        bool releaseWithEditorOpen = false;
        std::vector<TimedChange> timedChanges;
    };

    /** Opens the editor, keeps it open for as long as asked, and opens it again
        as often as asked; then stops the message loop and, outside it, tears
        down in the order a host does: the window (and with it the plug-in's
        view), the instance, the module.

        Nothing is released from inside the message loop's callbacks. The
        loop calls every callback whose descriptor was ready in one batch, and
        JUCE's VST3 hosting serves the plug-in's descriptors through an object
        that the last instance takes with it: released from an earlier callback
        of the batch, the instance would leave a later one calling into freed
        memory.
    */
    class EditorSession  : private juce::Timer
    {
    public:
        EditorSession (std::unique_ptr<LoadedPlugin> pluginToUse, EditorOptions optionsToUse)
            : plugin (std::move (pluginToUse)),
              options (std::move (optionsToUse)),
              resolver (plugin->getInstance())
        {
            // Removed again in tearDown, before the plug-in is released.
            plugin->getInstance().addListener (&reporter);
        }

        ~EditorSession() override
        {
            tearDown();
        }

        juce::Result run()
        {
            if (options.commandsFromStdin)
                stdinReader = std::make_unique<StdinReader> ([this] (std::optional<juce::String> line) { handleInput (line); });

            // Queued so the first window is made from inside the dispatch loop.
            juce::MessageManager::callAsync ([this] { openEditor(); });
            // Blocks until finish calls stopDispatchLoop.
            juce::MessageManager::getInstance()->runDispatchLoop();

            // The destructor calls tearDown again; that second call does nothing, because every
            // step checks or resets what it releases.
            tearDown();
            return result;
        }

    private:
        void openEditor()
        {
            // A reopening queued before finish must not open a window after it.
            if (finishing)
                return;

            // Input ended while no window was open, so the session ends instead of opening
            // another.
            if (inputEnded)
            {
                finish (juce::Result::ok());
                return;
            }

            // The previous editor was deleted along with its window, so each opening normally gets
            // a new editor.
            auto* editor = plugin->getInstance().createEditorIfNeeded();

            if (editor == nullptr)
            {
                finish (juce::Result::fail ("the plug-in offers no editor"));
                return;
            }

            ++openingNumber;
            window = std::make_unique<EditorWindow> (editor, [this] { closeEditor(); });

            // Printed as "opened N X Y WIDTH HEIGHT", in screen coordinates of the editor itself.
            const auto bounds = editor->getScreenBounds();
            printLine ("opened " + juce::String (openingNumber) + " " + juce::String (bounds.getX()) + " " + juce::String (bounds.getY())
                       + " " + juce::String (bounds.getWidth()) + " " + juce::String (bounds.getHeight()));

            openedAt = juce::Time::getMillisecondCounterHiRes();
            // Timed changes start from the first one again at every opening.
            nextTimedChange = 0;
            // Polls every 10 ms for due changes and for --seconds running out.
            startTimer (10);
        }

        void closeEditor()
        {
            if (window == nullptr || finishing)
                return;

            stopTimer();
            // E.g. with --reopen 3 the third close is the last; the end of stdin also makes the
            // current one the last.
            const auto isLastOpening = openingNumber >= options.openings || inputEnded;

            // A host that closes a project with the editor showing removes the
            // view, the instance and the module one straight after the other.
            if (isLastOpening && options.releaseWithEditorOpen)
            {
                finish (juce::Result::ok());
                return;
            }

            // Prints "closed N" before deciding whether to finish or reopen.
            closeWindow();

            if (isLastOpening)
                finish (juce::Result::ok());
            else
                juce::MessageManager::callAsync ([this] { openEditor(); });
        }

        void closeWindow()
        {
            if (window == nullptr)
                return;

            window.reset();
            printLine ("closed " + juce::String (openingNumber));
        }

        void finish (juce::Result outcome)
        {
            result = outcome;
            finishing = true;
            // Stops further ticks, which could otherwise call closeEditor again.
            stopTimer();
            juce::MessageManager::getInstance()->stopDispatchLoop();
        }

        // Called with the message loop stopped (or never started).
        void tearDown()
        {
            stopTimer();
            // Joins the stdin thread before anything else goes, so no new line can be queued
            // during teardown.
            stdinReader.reset();
            closeWindow();

            if (plugin != nullptr)
            {
                // The listener leaves before the instance does, so no report can arrive from a
                // released processor.
                plugin->getInstance().removeListener (&reporter);
                plugin.reset();
            }
        }

        void timerCallback() override
        {
            const auto elapsed = (juce::Time::getMillisecondCounterHiRes() - openedAt) / 1000.0;

            // The list is sorted by time, so every change now due runs in this tick, several at
            // once if they share a time or a tick was late.
            for (; nextTimedChange < options.timedChanges.size() && options.timedChanges[nextTimedChange].seconds <= elapsed; ++nextTimedChange)
                automate (options.timedChanges[nextTimedChange].change);

            // The editor closes on the first tick at or past the limit.
            if (options.secondsPerOpening.has_value() && elapsed >= *options.secondsPerOpening)
                closeEditor();
        }

        void automate (const ParameterChange& change)
        {
            // Printed before the change is applied, so this line comes before any "change" line
            // the parameter reports.
            printLine ("automate " + getPrintedName (*change.parameter) + " "
                       + change.parameter->getText (change.normalisedValue, 128));
            change.apply();
        }

        // "set NAME=VALUE" automates a parameter; "close" closes the window.
        void handleInput (std::optional<juce::String> line)
        {
            if (! line.has_value())
            {
                inputEnded = true;
                closeEditor();
                return;
            }

            if (*line == "close")
            {
                closeEditor();
                return;
            }

            if (line->startsWith ("set "))
            {
                ParameterAssignment assignment;
                ParameterChange change;

                // A bad line prints "error ..." and the session goes on; only a line that parses
                // and resolves automates anything.
                if (auto parsed = ParameterAssignment::parse (line->fromFirstOccurrenceOf ("set ", false, false), assignment); parsed.failed())
                    printLine ("error " + parsed.getErrorMessage());
                else if (auto resolved = resolver.resolve (assignment, change); resolved.failed())
                    printLine ("error " + resolved.getErrorMessage());
                else
                    automate (change);

                return;
            }

            // Blank lines are ignored without a message.
            if (line->isNotEmpty())
                printLine ("error unknown input " + line->quoted() + " (set NAME=VALUE, close)");
        }

        std::unique_ptr<LoadedPlugin> plugin;
        EditorOptions options;
        ParameterResolver resolver;
        ParameterReporter reporter;
        std::unique_ptr<StdinReader> stdinReader;
        std::unique_ptr<EditorWindow> window;
        juce::Result result = juce::Result::ok();
        int openingNumber = 0;
        double openedAt = 0.0;
        size_t nextTimedChange = 0;
        bool inputEnded = false;
        bool finishing = false;
    };

    //==============================================================================
    juce::Result readOptions (const HostCommandLine& commandLine, const ParameterResolver& resolver, EditorOptions& options)
    {
        if (commandLine.hasValue ("--seconds"))
        {
            double seconds = 0.0;

            if (auto parsed = commandLine.getSeconds (0.0, seconds); parsed.failed())
                return parsed;

            options.secondsPerOpening = seconds;
        }

        if (commandLine.hasValue ("--reopen"))
        {
            const auto text = commandLine.getValue ("--reopen");
            const auto count = HostCommandLine::parseWholeNumber (text);

            // A count that does not parse, or lies outside 1 to 1000, ends the command before the
            // plug-in's editor opens.
            if (! count.has_value() || *count < 1 || *count > 1000)
                return juce::Result::fail ("--reopen " + text.quoted() + " is not a number of openings from 1 to 1000");

            options.openings = (int) *count;
        }

        options.commandsFromStdin = commandLine.hasFlag ("--stdin");
        options.releaseWithEditorOpen = commandLine.hasFlag ("--release-open");

        // Without --seconds or --stdin only the close button could end each opening.
        if (options.openings > 1 && ! options.secondsPerOpening.has_value() && ! options.commandsFromStdin)
            return juce::Result::fail ("--reopen needs --seconds or --stdin to know when to close each opening");

        // Every --at is parsed and resolved now, and the first bad one ends the command. Parse
        // errors get an "--at" prefix; resolve errors are returned as they are.
        for (auto& text : commandLine.getValues ("--at"))
        {
            TimedParameterAssignment timed;
            TimedChange change;

            if (auto parsed = TimedParameterAssignment::parse (text, timed); parsed.failed())
                return juce::Result::fail ("--at " + parsed.getErrorMessage());

            if (auto resolved = resolver.resolve (timed.assignment, change.change); resolved.failed())
                return resolved;

            change.seconds = timed.seconds;
            change.text = text;
            options.timedChanges.push_back (change);
        }

        // The sort is stable, so changes at the same second keep their command-line order.
        std::stable_sort (options.timedChanges.begin(), options.timedChanges.end(),
                          [] (const TimedChange& a, const TimedChange& b) { return a.seconds < b.seconds; });

        return juce::Result::ok();
    }

    juce::Result applyInitialValues (const HostCommandLine& commandLine, const ParameterResolver& resolver)
    {
        std::vector<ParameterChange> changes;

        // All --set values are resolved before any is applied, so one bad value leaves every
        // parameter untouched.
        if (auto resolved = resolver.resolveSetOptions (commandLine, changes); resolved.failed())
            return resolved;

        for (auto& change : changes)
            change.apply();

        return juce::Result::ok();
    }

    //==============================================================================
    juce::Result runEditor (const HostCommandLine& commandLine)
    {
        prepareXlibForPluginWindows();

        std::unique_ptr<LoadedPlugin> plugin;

        if (auto loaded = PluginLoader::load (PluginLoader::getPluginPath (commandLine), editorSampleRate, editorBlockSize, plugin); loaded.failed())
            return loaded;

        // Checked before any option is read, so a plug-in without an editor fails at once.
        if (! plugin->getInstance().hasEditor())
            return juce::Result::fail ("the plug-in has no editor");

        EditorOptions options;

        {
            // Scoped so this resolver is gone before the plug-in moves into the session, which
            // builds its own.
            const ParameterResolver resolver (plugin->getInstance());

            if (auto read = readOptions (commandLine, resolver, options); read.failed())
                return read;

            if (auto applied = applyInitialValues (commandLine, resolver); applied.failed())
                return applied;
        }

        // The session now owns the plug-in; it is released in the session's teardown.
        EditorSession session (std::move (plugin), std::move (options));
        return session.run();
    }
}

//==============================================================================
HostCommand makeEditorCommand()
{
    // The command's name, its help text, its options with their kinds and value placeholders, and
    // runEditor as the handler.
    return { { "editor" },
             "open the plug-in's editor in a window (until closed, for --seconds, or until \"close\" or the end of --stdin)",
             { { "--plugin", HostOption::Kind::value, "BUNDLE" },
               { "--set", HostOption::Kind::repeatedValue, "NAME=VALUE" },
               { "--at", HostOption::Kind::repeatedValue, "SECONDS:NAME=VALUE" },
               { "--seconds", HostOption::Kind::value, "SECONDS" },
               { "--reopen", HostOption::Kind::value, "COUNT" },
               { "--stdin", HostOption::Kind::flag, nullptr },
               { "--release-open", HostOption::Kind::flag, nullptr } },
             runEditor };
}
