# The options that keep the engine's float arithmetic exact, per compiler, and
# that the build really compiles the engine with them.
#
#   cmake -DSOURCE_DIR=<checkout> [-DCOMPILE_COMMANDS=<compile_commands.json>
#         -DEXPECTED=<options, joined by |>] -P ExactFloatOptionsTest.cmake
#
# 1. Every compiler the build accepts gets its option (clang-cl only takes the
#    contraction switch through /clang:), and any other stops the configure.
# 2. Given a build's compile_commands.json, every engine source, engine test
#    and benchmark is compiled with the options chosen for that build.

cmake_minimum_required (VERSION 3.22)
include ("${SOURCE_DIR}/cmake/ExactFloat.cmake")

# Run by part 1 in a child process, to see the configure stop.
if (DEFINED UNKNOWN_COMPILER)
    kryofal_exact_float_options (options "${UNKNOWN_COMPILER}" "GNU")
    message ("no error for ${UNKNOWN_COMPILER}: ${options}")
    return()
endif()

function (expect compilerId frontendVariant expected)
    kryofal_exact_float_options (options "${compilerId}" "${frontendVariant}")

    if (NOT options STREQUAL expected)
        message (SEND_ERROR "${compilerId} (frontend ${frontendVariant}): '${options}', expected '${expected}'")
    endif()
endfunction()

expect (GNU GNU "-ffp-contract=off")
expect (Clang GNU "-ffp-contract=off")
expect (Clang "" "-ffp-contract=off")
expect (AppleClang GNU "-ffp-contract=off")
expect (Clang MSVC "/fp:precise;/clang:-ffp-contract=off")
expect (MSVC MSVC "/fp:precise")
expect (MSVC "" "/fp:precise")

foreach (unknown IntelLLVM NVHPC Intel)
    execute_process (COMMAND "${CMAKE_COMMAND}" -DSOURCE_DIR=${SOURCE_DIR} -DUNKNOWN_COMPILER=${unknown}
                             -P "${CMAKE_CURRENT_LIST_FILE}"
                     RESULT_VARIABLE result ERROR_VARIABLE errors OUTPUT_QUIET)
    string (REGEX REPLACE "[ \n]+" " " errors "${errors}")

    if (result EQUAL 0 OR NOT errors MATCHES "is not one the engine's exact arithmetic is known for")
        message (SEND_ERROR "${unknown}: the configure should stop with an error (result ${result}): ${errors}")
    endif()
endforeach()

if (NOT COMPILE_COMMANDS)
    return()
endif()

string (REPLACE "|" ";" expected "${EXPECTED}")
file (READ "${COMPILE_COMMANDS}" json)
string (JSON numEntries LENGTH "${json}")
math (EXPR last "${numEntries} - 1")
set (checked 0)

foreach (i RANGE ${last})
    string (JSON file GET "${json}" ${i} file)
    file (RELATIVE_PATH relative "${SOURCE_DIR}" "${file}")

    if (NOT relative MATCHES "^(processor|tests/engine|benchmarks)/.*\\.cpp$")
        continue()
    endif()

    string (JSON command GET "${json}" ${i} command)
    separate_arguments (arguments NATIVE_COMMAND "${command}")

    foreach (option IN LISTS expected)
        if (NOT option IN_LIST arguments)
            message (SEND_ERROR "${relative} is compiled without ${option}: ${command}")
        endif()
    endforeach()

    math (EXPR checked "${checked} + 1")

    if (relative STREQUAL "processor/GrainKernels.cpp")
        set (sawKernels TRUE)
    endif()
endforeach()

if (NOT sawKernels)
    message (SEND_ERROR "processor/GrainKernels.cpp is not in ${COMPILE_COMMANDS}")
endif()

message ("${checked} sources compiled with: ${expected}")
