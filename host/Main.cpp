/*
 * Serves as the entry point of kryofal-host. It picks a command from the table by its leading
 * words, parses the remaining arguments against that command's options, and runs the command
 * inside an initialised JUCE runtime. Each outcome maps to an exit code, and every error goes to
 * stderr as a single line, so a script can tell a rejected command line from a command that ran
 * and failed.
 */
#include "EditorCommand.h"
#include "InfoCommand.h"
#include "RenderCommand.h"
#include "StateCommand.h"
#include "PluginBundle.h"

#include <juce_events/juce_events.h>

#include <iostream>

namespace
{
    // Exit code 2 means the arguments were rejected before any command ran; exit code 1 means the
    // command itself ran and failed.
    enum ExitCode
    {
        success = 0,
        commandFailed = 1,
        badCommandLine = 2
    };

    // One command per file; a new command adds one line here.
    std::vector<HostCommand> makeCommandTable()
    {
        return { makeInfoCommand(),
                 makeRenderCommand(),
                 makeStateSaveCommand(),
                 makeStateLoadCommand(),
                 makeEditorCommand() };
    }

    int reportError (const juce::String& message, int exitCode)
    {
        // One line, so that a script or a test can read it as it stands.
        std::cerr << "kryofal-host: error: " << message.replaceCharacters ("\r\n", "  ").toStdString() << std::endl;
        return exitCode;
    }

    void printUsage (std::ostream& out, const std::vector<HostCommand>& commands)
    {
        out << "kryofal-host: a VST3 host for Kryofal.vst3 (default plug-in: "
            << PluginBundle::getDefaultLocation().getFullPathName().toStdString() << ")\n\n";

        for (auto& command : commands)
            out << "  " << command.getUsage() << "\n      " << command.summary << "\n";
    }

    /** The command whose words the arguments start with (the longest match). */
    const HostCommand* findCommand (const std::vector<HostCommand>& commands, const juce::StringArray& arguments)
    {
        // Every command is checked, so if the table held both { "state" } and { "state", "save" },
        // then "state save ..." would pick the longer one.
        const HostCommand* found = nullptr;

        for (auto& command : commands)
        {
            // A command with more words than there are arguments cannot match, which also keeps
            // arguments[i] below in range.
            if (command.words.size() > arguments.size())
                continue;

            bool matches = true;

            for (int i = 0; i < command.words.size(); ++i)
                matches = matches && arguments[i] == command.words[i];

            if (matches && (found == nullptr || command.words.size() > found->words.size()))
                found = &command;
        }

        return found;
    }

    juce::String describeUnknownCommand (const std::vector<HostCommand>& commands, const juce::StringArray& arguments)
    {
        // "state" alone, or "state frob": name the words that may follow.
        juce::StringArray followers;

        // This is reached only with a non-empty arguments list, so arguments[0] exists; for "state
        // frob" it lists the second word of every command that starts with "state".
        for (auto& command : commands)
            if (command.words.size() > 1 && command.words[0] == arguments[0])
                followers.add (command.words[1]);

        if (! followers.isEmpty())
            return arguments[0] + " needs one of: " + followers.joinIntoString (", ");

        return "unknown command " + arguments[0].quoted() + " (kryofal-host --help lists the commands)";
    }

    juce::Result runCommand (const HostCommand& command, const HostCommandLine& commandLine)
    {
        // The plug-in and everything the command made are released when it
        // returns, before the framework shuts down.
        const juce::ScopedJuceInitialiser_GUI juceRuntime;

        try
        {
            return command.run (commandLine);
        }
        catch (const std::exception& e)
        {
            // Only std::exception is caught; it becomes an ordinary failure with its message and
            // exit code 1.
            return juce::Result::fail (juce::String ("unexpected failure: ") + e.what());
        }
    }
}

//==============================================================================
int main (int argc, char* argv[])
{
    juce::StringArray arguments;

    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    const auto commands = makeCommandTable();

    if (arguments.isEmpty())
        return reportError ("no command given (kryofal-host --help lists the commands)", badCommandLine);

    // Help is checked before the command table is searched, so no command can be named "help".
    if (arguments[0] == "help" || arguments[0] == "--help" || arguments[0] == "-h")
    {
        printUsage (std::cout, commands);
        return success;
    }

    const auto* command = findCommand (commands, arguments);

    if (command == nullptr)
        return reportError (describeUnknownCommand (commands, arguments), badCommandLine);

    HostCommandLine commandLine;
    // Copies the arguments that follow the command's words, so "state save --plugin X" leaves
    // "--plugin X".
    const auto optionArguments = juce::StringArray (arguments.strings.begin() + command->words.size(), arguments.size() - command->words.size());

    if (auto parsed = HostCommandLine::parse (*command, optionArguments, commandLine); parsed.failed())
        return reportError (parsed.getErrorMessage(), badCommandLine);

    if (auto result = runCommand (*command, commandLine); result.failed())
        return reportError (result.getErrorMessage(), commandFailed);

    return success;
}
