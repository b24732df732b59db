# Helpers that keep one library per folder and one test executable per library.
#
#   umbrix_library(<target> [DEPS <targets...>])
#     Builds every .cpp below the calling folder into a static library whose
#     public include root is src/ (so code includes "imaging/QBImage.h").
#   umbrix_test(<target> [DEPS <targets...>] [LABELS <labels...>])
#     Builds every .cpp below the calling folder into one GoogleTest program
#     registered with CTest.

set(UMBRIX_ENGINE_TARGETS "" CACHE INTERNAL "")

#   umbrix_library(<target> ... WHOLE_ARCHIVE)
#     Links the library into its users whole, so classes that register
#     themselves from static initialisers (archived class names, effect
#     factories) are present even when nothing names them directly.
function(umbrix_library target)
  cmake_parse_arguments(ARG "ENGINE;WHOLE_ARCHIVE" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(_srcs AND ARG_WHOLE_ARCHIVE)
    add_library(${target}_objects STATIC ${_srcs})
    target_include_directories(${target}_objects PUBLIC ${PROJECT_SOURCE_DIR}/src
                                                        ${PROJECT_BINARY_DIR}/generated)
    target_link_libraries(${target}_objects PUBLIC ${ARG_DEPS})
    add_library(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${target}_objects>")
  elseif(_srcs)
    add_library(${target} STATIC ${_srcs})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src
                                                ${PROJECT_BINARY_DIR}/generated)
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR}/src
                                                   ${PROJECT_BINARY_DIR}/generated)
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()
  if(ARG_ENGINE)
    set(UMBRIX_ENGINE_TARGETS "${UMBRIX_ENGINE_TARGETS};${target}" CACHE INTERNAL "")
  endif()
endfunction()

function(umbrix_test target)
  cmake_parse_arguments(ARG "" "" "DEPS;LABELS" ${ARGN})
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT _srcs)
    return()
  endif()
  add_executable(${target} ${_srcs})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${target} PRIVATE
    UMBRIX_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    UMBRIX_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data"
    UMBRIX_BINARY_DIR="${PROJECT_BINARY_DIR}")
  add_test(NAME ${target} COMMAND ${target} --gtest_brief=1
           WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  set(_labels engine ${ARG_LABELS})
  set_tests_properties(${target} PROPERTIES LABELS "${_labels}" TIMEOUT 900)
endfunction()

# The engine (subsystems 1-4) must run headless: no engine library may reach Qt
# through its link interface.
function(_umbrix_collect_links target out)
  set(_seen ${${out}})
  if(NOT TARGET ${target} OR target IN_LIST _seen)
    set(${out} ${_seen} PARENT_SCOPE)
    return()
  endif()
  list(APPEND _seen ${target})
  get_target_property(_type ${target} TYPE)
  set(_libs)
  if(NOT _type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(_l ${target} LINK_LIBRARIES)
    if(_l)
      list(APPEND _libs ${_l})
    endif()
  endif()
  get_target_property(_il ${target} INTERFACE_LINK_LIBRARIES)
  if(_il)
    list(APPEND _libs ${_il})
  endif()
  foreach(_lib IN LISTS _libs)
    if(_lib MATCHES "^\\$<LINK_LIBRARY:[A-Z_]+,(.+)>$")
      set(_lib "${CMAKE_MATCH_1}")
    endif()
    if(_lib MATCHES "Qt[56]?::|Qt[56][A-Za-z]*")
      message(FATAL_ERROR "engine target ${target} links ${_lib}: subsystems 1-4 must not depend on Qt")
    endif()
    _umbrix_collect_links(${_lib} _seen)
  endforeach()
  set(${out} ${_seen} PARENT_SCOPE)
endfunction()

function(umbrix_check_engine_has_no_qt)
  foreach(_t IN LISTS UMBRIX_ENGINE_TARGETS)
    if(_t)
      set(_visited)
      _umbrix_collect_links(${_t} _visited)
    endif()
  endforeach()
endfunction()

# Interface (Qt) targets. Every one uses AUTOMOC, a unity build and precompiled
# Qt headers so that the interface adds little compile time.
#
#   umbrix_ui_library(<target> [DEPS <targets...>])
#     Like umbrix_library, for the folders under src/ui (never an engine target).
#   umbrix_ui_test(<target> [DEPS <targets...>])
#     An interface GoogleTest program with its own main (label "ui"), run under
#     Xvfb by scripts/test and never by the sanitizer runs.
#   umbrix_ui_setup(<target>)
#     The shared settings for any other Qt target (the gallery, the application).
set(UMBRIX_UI_PCH_HEADERS
    <QtCore/QtCore> <QtGui/QtGui> <QtWidgets/QtWidgets>
    <functional> <memory> <string> <vector>)

function(umbrix_ui_setup target)
  set_target_properties(${target} PROPERTIES
    AUTOMOC ON
    UNITY_BUILD ON
    UNITY_BUILD_BATCH_SIZE 16)
  # One precompiled Qt header for the whole interface: umbrix_ui_common builds
  # it and every later interface target reuses it (their flags agree).
  if(TARGET umbrix_ui_common AND NOT target STREQUAL "umbrix_ui_common")
    target_precompile_headers(${target} REUSE_FROM umbrix_ui_common)
  else()
    target_precompile_headers(${target} PRIVATE ${UMBRIX_UI_PCH_HEADERS})
  endif()
endfunction()

function(umbrix_ui_library target)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB_RECURSE _hdrs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(NOT _srcs)
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} INTERFACE ${ARG_DEPS} Qt6::Widgets)
    return()
  endif()
  add_library(${target} STATIC ${_srcs} ${_hdrs})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(${target} PUBLIC ${ARG_DEPS} Qt6::Widgets)
  umbrix_ui_setup(${target})
endfunction()

function(umbrix_ui_test target)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT _srcs)
    return()
  endif()
  add_executable(${target} ${_srcs})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} umbrix_ui_testing Qt6::Test GTest::gtest GTest::gmock)
  umbrix_ui_setup(${target})
  target_compile_definitions(${target} PRIVATE
    UMBRIX_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    UMBRIX_BINARY_DIR="${PROJECT_BINARY_DIR}")
  add_test(NAME ${target} COMMAND ${target} --gtest_brief=1
           WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  # Windows on one shared X display take each other's focus and pointer:
  # programs that show windows run one at a time (alongside other tests).
  set_tests_properties(${target} PROPERTIES LABELS "ui" TIMEOUT 300 RESOURCE_LOCK x-display)
endfunction()
