# Run by CTest after a configure and a build: web/ must hold only the files git
# tracks there. A build that copies anything beside the page (JUCE's script
# module, say) would otherwise change its own sources, which fails in read-only
# checkouts and lets the page tests pass or fail by the history of the checkout.
#
# cmake -DSOURCE_DIR=<checkout> -P WebSourcesUntouched.cmake

find_program (GIT git)

if (NOT GIT)
    message ("skipped: git is not installed")
    return()
endif()

execute_process (COMMAND "${GIT}" -C "${SOURCE_DIR}" rev-parse --is-inside-work-tree
                 RESULT_VARIABLE notAWorkTree OUTPUT_QUIET ERROR_QUIET)

if (notAWorkTree)
    message ("skipped: ${SOURCE_DIR} is not a git checkout")
    return()
endif()

# Ignored files too: a .gitignore line must not hide what a build left there.
execute_process (COMMAND "${GIT}" -C "${SOURCE_DIR}" status --porcelain --ignored --untracked-files=all -- web
                 OUTPUT_VARIABLE strayFiles
                 RESULT_VARIABLE gitFailed)

if (gitFailed)
    message (FATAL_ERROR "git status failed in ${SOURCE_DIR}")
endif()

string (REGEX MATCHALL "[!?][!?] [^\n]+" strayFiles "${strayFiles}")

if (strayFiles)
    list (JOIN strayFiles "\n  " strayList)
    message (FATAL_ERROR "web/ holds files that are not the page's own sources:\n  ${strayList}\n"
                         "A build writes only into its build folder; delete these once if an older build left them.")
endif()
