# Link with lld where it is installed (scripts/install-deps lists it): the
# programs link the engine statically with debug information, and the default
# linker spends several times the CPU and far more waiting on the disk.
option(UMBRIX_USE_LLD "Link with lld when the compiler accepts it" ON)
if(UMBRIX_USE_LLD)
  include(CheckLinkerFlag)
  check_linker_flag(CXX "-fuse-ld=lld" UMBRIX_HAVE_LLD)
  if(UMBRIX_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

# How much debug information the objects carry: "full" for debugging, "lines"
# (file, line and function only) for check runs, where a stack trace is all
# anyone reads and full information would fill several gigabytes of disk.
set(UMBRIX_DEBUG_INFO "full" CACHE STRING "Debug information: full | lines")
set_property(CACHE UMBRIX_DEBUG_INFO PROPERTY STRINGS full lines)
if(UMBRIX_DEBUG_INFO STREQUAL "lines")
  # Placed after the build type's -g, so this level is the one that counts.
  add_compile_options(-g1)
elseif(NOT UMBRIX_DEBUG_INFO STREQUAL "full")
  message(FATAL_ERROR "UMBRIX_DEBUG_INFO must be full or lines, not '${UMBRIX_DEBUG_INFO}'")
endif()

# Compiler flags shared by every target.
add_compile_options(-Wall -Wextra -Wno-unused-parameter)
# Single-precision steps in the pixel code must stay as written: no fused
# multiply-add contraction behind our back.
add_compile_options(-ffp-contract=off)
# Qt's "emit"/"signals" macros clash with oneTBB.
add_compile_definitions(QT_NO_KEYWORDS)

if(UMBRIX_SANITIZE)
  string(REPLACE "," ";" _san_list "${UMBRIX_SANITIZE}")
  set(_san_flags "-fsanitize=${UMBRIX_SANITIZE}" -fno-omit-frame-pointer)
  if("undefined" IN_LIST _san_list)
    list(APPEND _san_flags -fno-sanitize-recover=undefined)
  endif()
  add_compile_options(${_san_flags})
  add_link_options(${_san_flags})
  if("address" IN_LIST _san_list)
    # The AddressSanitizer run is a check, not a debugging session: at -O1 the
    # end-to-end tests run several times faster than unoptimised code, with
    # frames and line numbers intact (the usual setting for sanitizer CI).
    if(CMAKE_BUILD_TYPE STREQUAL "Debug")
      add_compile_options(-O1)
    endif()
    # Position-dependent programs: an instrumented program as a position-
    # independent executable carries millions of relative relocations (one
    # per instrumented global's descriptor) that every start pays for; the
    # libraries stay position-independent.
    add_link_options($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>)
  endif()
endif()

# The bundle's name and short version ("Software" entry of exports, about box).
add_compile_definitions(UMBRIX_VERSION="${PROJECT_VERSION}" UMBRIX_BUNDLE_NAME="Umbrix RW")
