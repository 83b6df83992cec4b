# The JUCE tree the build compiles: a copy of KRYOFAL_JUCE_DIR with our fixes
# to the framework applied, made at configure time in the build folder.
#
# Each file in patches/juce/ mends a fault in the framework code that is
# compiled into the module (its header says which and why); "series" lists
# them in the order they apply. KRYOFAL_JUCE_DIR itself is never modified, so
# any JUCE 8 tree can be named there, and a change to a patch or to the tree's
# path makes a fresh copy at the next configure.
#
# Sets KRYOFAL_PATCHED_JUCE_DIR.

set (KRYOFAL_JUCE_PATCH_DIR "${PROJECT_SOURCE_DIR}/patches/juce")
file (STRINGS "${KRYOFAL_JUCE_PATCH_DIR}/series" KRYOFAL_JUCE_PATCHES REGEX "^[^#]")

set (KRYOFAL_PATCHED_JUCE_DIR "${CMAKE_BINARY_DIR}/juce-patched")
set (stampText "${KRYOFAL_JUCE_DIR}")

foreach (patchName IN LISTS KRYOFAL_JUCE_PATCHES)
    set (patchFile "${KRYOFAL_JUCE_PATCH_DIR}/${patchName}")
    file (SHA256 "${patchFile}" patchHash)
    string (APPEND stampText "\n${patchName} ${patchHash}")
    set_property (DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${patchFile}")
endforeach()

set_property (DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${KRYOFAL_JUCE_PATCH_DIR}/series")

set (stampFile "${KRYOFAL_PATCHED_JUCE_DIR}/.kryofal-patches")
set (existingStamp "")

if (EXISTS "${stampFile}")
    file (READ "${stampFile}" existingStamp)
endif()

if (NOT existingStamp STREQUAL stampText)
    find_program (KRYOFAL_PATCH_PROGRAM patch HINTS "$ENV{ProgramFiles}/Git/usr/bin")

    if (NOT KRYOFAL_PATCH_PROGRAM)
        message (FATAL_ERROR "The 'patch' program is needed to apply patches/juce to the JUCE tree")
    endif()

    message (STATUS "Copying JUCE from ${KRYOFAL_JUCE_DIR} and applying patches/juce")
    file (REMOVE_RECURSE "${KRYOFAL_PATCHED_JUCE_DIR}")
    # juceaide's own build remembers the tree it was configured from.
    file (REMOVE_RECURSE "${CMAKE_BINARY_DIR}/juce/tools")
    file (COPY "${KRYOFAL_JUCE_DIR}/" DESTINATION "${KRYOFAL_PATCHED_JUCE_DIR}" PATTERN ".git" EXCLUDE)

    foreach (patchName IN LISTS KRYOFAL_JUCE_PATCHES)
        execute_process (COMMAND "${KRYOFAL_PATCH_PROGRAM}" -p1 --forward --batch --quiet
                                 -i "${KRYOFAL_JUCE_PATCH_DIR}/${patchName}"
                         WORKING_DIRECTORY "${KRYOFAL_PATCHED_JUCE_DIR}"
                         RESULT_VARIABLE patchResult
                         OUTPUT_VARIABLE patchOutput
                         ERROR_VARIABLE patchOutput)

        if (NOT patchResult EQUAL 0)
            file (REMOVE_RECURSE "${KRYOFAL_PATCHED_JUCE_DIR}")
            message (FATAL_ERROR "patches/juce/${patchName} does not apply to ${KRYOFAL_JUCE_DIR}:\n${patchOutput}")
        endif()
    endforeach()

    file (WRITE "${stampFile}" "${stampText}")
endif()
