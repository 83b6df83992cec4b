# Google Highway, compiled from the pinned source tree (scripts/fetch-highway.sh)
# as a static, position-independent library inside the plug-in: the bundle
# must not depend on a shared libhwy that a musician's machine may lack.
# The same tree builds it with the Windows compiler.

if (NOT KRYOFAL_HIGHWAY_DIR OR NOT EXISTS "${KRYOFAL_HIGHWAY_DIR}/hwy/highway.h")
    message (FATAL_ERROR "Set KRYOFAL_HIGHWAY_DIR to a Google Highway source tree (run scripts/fetch-highway.sh)")
endif()

# Only the library itself: no tests, examples, contrib or installation.
set (HWY_ENABLE_TESTS OFF CACHE BOOL "Build Highway's tests" FORCE)
set (HWY_ENABLE_EXAMPLES OFF CACHE BOOL "Build Highway's examples" FORCE)
set (HWY_ENABLE_CONTRIB OFF CACHE BOOL "Build Highway's contrib libraries" FORCE)
set (HWY_ENABLE_INSTALL OFF CACHE BOOL "Install Highway" FORCE)
set (HWY_FORCE_STATIC_LIBS ON CACHE BOOL "Build Highway as a static library" FORCE)

add_subdirectory ("${KRYOFAL_HIGHWAY_DIR}" highway EXCLUDE_FROM_ALL)
set_target_properties (hwy PROPERTIES POSITION_INDEPENDENT_CODE ON)

# Highway's headers are a library's, not ours: the plug-in's warning flags
# are not for them.
set_property (TARGET hwy APPEND PROPERTY INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${KRYOFAL_HIGHWAY_DIR}")
