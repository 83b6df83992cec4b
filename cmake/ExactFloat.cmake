# kryofal_exact_float_options (<variable> <compiler id> <frontend variant>)
#
# Sets <variable> to the options with which a compiler forms every float
# expression of the engine as written: no a * b + c fused into one rounding
# (contraction), nothing reassociated. The engine's output is defined to the
# last bit, so a compiler this does not know stops the configure rather than
# build a plug-in whose samples may differ.
#
# - GCC, Clang and AppleClang (its own compiler ID) contract by default;
#   -ffp-contract=off stops it.
# - clang-cl (Clang with the Windows compiler's command line) ignores
#   -ffp-contract=off with a warning, and fuses under /fp:precise as well;
#   only /clang:-ffp-contract=off reaches its code generator.
# - The Windows compiler does not contract under /fp:precise (Visual Studio
#   2022 and later); it must never get /fp:fast or /fp:contract.
function (kryofal_exact_float_options variable compilerId frontendVariant)
    if (compilerId STREQUAL "MSVC")
        set (options /fp:precise)
    elseif (compilerId STREQUAL "Clang" AND frontendVariant STREQUAL "MSVC")
        set (options /fp:precise /clang:-ffp-contract=off)
    elseif (compilerId MATCHES "^(GNU|Clang|AppleClang)$")
        set (options -ffp-contract=off)
    else()
        message (FATAL_ERROR
            "The C++ compiler '${compilerId}' (frontend '${frontendVariant}') is not one the engine's exact "
            "arithmetic is known for: add the option that turns off floating-point contraction for it to "
            "cmake/ExactFloat.cmake. Known: GNU, Clang, AppleClang, clang-cl, MSVC.")
    endif()

    set (${variable} ${options} PARENT_SCOPE)
endfunction()
