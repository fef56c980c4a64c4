# kro_subdirs(): add every folder below the current one that holds a
# CMakeLists.txt, so that folders can be added without editing a shared list.
# Folders so added must not add their own subfolders.
function(kro_subdirs)
  file(GLOB_RECURSE lists RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  list(SORT lists)
  foreach(l ${lists})
    get_filename_component(d ${l} DIRECTORY)
    add_subdirectory(${d})
  endforeach()
endfunction()

# Precompiled headers: the standard and wxWidgets headers that most files
# include, parsed once per target family instead of once per file. The tests
# add GoogleTest and reuse one header of kro_test_support (same flags).
option(KRO_PCH "Precompile the headers most files include" ON)
set(KRO_PCH_HEADERS
  <algorithm> <atomic> <chrono> <cstdint> <cstdio> <cstdlib> <cstring> <filesystem> <fstream>
  <functional> <map> <memory> <mutex> <optional> <sstream> <string> <thread> <utility> <vector>
  <wx/app.h> <wx/event.h> <wx/filename.h> <wx/frame.h> <wx/gdicmn.h> <wx/log.h> <wx/string.h>
  <wx/thread.h> <wx/timer.h> <wx/utils.h> <wx/weakref.h> <wx/window.h>)

# kro_precompile(target [EXTRA headers...]): the headers above (and EXTRA)
# precompiled for the C++ files of a target that links the runtime.
function(kro_precompile target)
  cmake_parse_arguments(P "" "" "EXTRA" ${ARGN})
  if(KRO_PCH)
    set(headers)
    foreach(h ${KRO_PCH_HEADERS} ${P_EXTRA})
      list(APPEND headers "$<$<COMPILE_LANGUAGE:CXX>:${h}>")
    endforeach()
    target_precompile_headers(${target} PRIVATE ${headers})
  endif()
endfunction()

# kro_compile_as_program(target): a library linked into programs only,
# compiled as programs are (-fPIE instead of -fPIC), so that its precompiled
# header is valid for the tests that reuse it.
function(kro_compile_as_program target)
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  target_compile_options(${target} PRIVATE ${CMAKE_CXX_COMPILE_OPTIONS_PIE})
endfunction()

# Sources a test lists from tests/support/ (helpers several tests share) are
# compiled once, into an object library per file that each such test links.
function(kro_support_objects out)
  set(sources)
  set(libs)
  foreach(s ${ARGN})
    get_filename_component(abs ${s} ABSOLUTE)
    get_filename_component(dir ${abs} DIRECTORY)
    if(dir STREQUAL "${CMAKE_SOURCE_DIR}/tests/support" AND abs MATCHES "\\.(cpp|cc|c)$")
      get_filename_component(stem ${abs} NAME_WE)
      set(lib kro_support_${stem})
      if(NOT TARGET ${lib})
        add_library(${lib} OBJECT ${abs})
        target_link_libraries(${lib} PUBLIC kro_test_support)
        kro_compile_as_program(${lib})
        if(KRO_PCH)
          target_precompile_headers(${lib} REUSE_FROM kro_test_support)
        endif()
      endif()
      list(APPEND libs ${lib})
    else()
      string(FIND "${abs}" "${CMAKE_SOURCE_DIR}/src/" at)
      if(at EQUAL 0)
        # The runtime's own files, compiled as the runtime compiles them.
        set_source_files_properties(${abs} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
      endif()
      list(APPEND sources ${s})
    endif()
  endforeach()
  set(${out}_SOURCES ${sources} PARENT_SCOPE)
  set(${out}_LIBS ${libs} PARENT_SCOPE)
endfunction()

# kro_test(NAME SOURCES a.cpp... [LIBS ...] [LABELS unit|gui|e2e|service] [ENV K=V...] [TIMEOUT s])
# One GoogleTest program per call, registered with CTest under its labels.
function(kro_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  kro_support_objects(S ${T_SOURCES})
  add_executable(${name} ${S_SOURCES})
  target_link_libraries(${name} PRIVATE ${S_LIBS} kro_test_support GTest::gtest GTest::gmock ${T_LIBS})
  if(KRO_PCH)
    target_precompile_headers(${name} REUSE_FROM kro_test_support)
  endif()
  add_test(NAME ${name} COMMAND ${name})
  kro_test_properties(${name} "${T_LABELS}" "${T_TIMEOUT}" "${T_ENV}")
  if(NOT T_LABELS OR "unit" IN_LIST T_LABELS)
    set_property(GLOBAL APPEND PROPERTY KRO_UNIT_TESTS ${name})
  endif()
  set_property(GLOBAL APPEND PROPERTY KRO_ALL_TESTS ${name})
endfunction()

# kro_test_again(NAME PROGRAM [ARGS ...] [LABELS ...] [ENV K=V...] [TIMEOUT s])
# A test program of kro_test's run once more, with other arguments and
# environment (a filter of its tests on a doubled screen, say).
function(kro_test_again name program)
  cmake_parse_arguments(T "" "TIMEOUT" "ARGS;LABELS;ENV" ${ARGN})
  add_test(NAME ${name} COMMAND ${program} ${T_ARGS})
  kro_test_properties(${name} "${T_LABELS}" "${T_TIMEOUT}" "${T_ENV}")
endfunction()

# Labels (unit unless given), timeout (300 s unless given) and environment.
function(kro_test_properties name labels timeout env)
  set(T_LABELS ${labels})
  set(T_ENV ${env})
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  if(NOT timeout)
    set(timeout 300)
  endif()
  if("gui" IN_LIST T_LABELS OR "e2e" IN_LIST T_LABELS)
    list(APPEND T_ENV KRO_TEST_GUI=1)
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${timeout}
                       ENVIRONMENT "KRO_SOURCE_DIR=${CMAKE_SOURCE_DIR};KRO_BINARY_DIR=${CMAKE_BINARY_DIR};${T_ENV}")
  if("gui" IN_LIST T_LABELS OR "e2e" IN_LIST T_LABELS)
    # One test a display: windows of parallel tests would fight over focus.
    if(KRO_TEST_DISPLAY_POOL)
      set_tests_properties(${name} PROPERTIES RESOURCE_GROUPS "displays:1")
    else()
      set_tests_properties(${name} PROPERTIES RESOURCE_LOCK display)
    endif()
  endif()
  if("e2e" IN_LIST T_LABELS AND NOT KRO_TEST_SEAMS)
    # Unattended runs answer the program's dialogs through the test seams.
    set_tests_properties(${name} PROPERTIES DISABLED TRUE)
  endif()
endfunction()

# Targets that build only what a label needs (the sanitizer build uses unit_tests).
function(kro_finish_tests)
  get_property(unit GLOBAL PROPERTY KRO_UNIT_TESTS)
  get_property(all GLOBAL PROPERTY KRO_ALL_TESTS)
  add_custom_target(unit_tests DEPENDS ${unit})
  add_custom_target(all_tests DEPENDS ${all})
endfunction()

# kro_lazy_library(SOURCE file DEFINE NAME LIBRARY name [PKG pkg-config-prefix])
# The runtime is compiled against a library without linking it: `file` holds
# forwarders that load the library on first use (src/lazylibrary.h), by the
# SONAME that `NAME` is defined to. Tests link the library itself through
# kro_lazy_deps, for their own use of it.
function(kro_lazy_library)
  cmake_parse_arguments(L "" "SOURCE;DEFINE;LIBRARY;PKG" "" ${ARGN})
  find_library(KRO_LAZY_${L_DEFINE} NAMES ${L_LIBRARY} REQUIRED)
  execute_process(COMMAND objdump -p ${KRO_LAZY_${L_DEFINE}} OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
  if(failed OR NOT dump MATCHES "SONAME +([^ \n]+)")
    message(FATAL_ERROR "no SONAME in ${KRO_LAZY_${L_DEFINE}}")
  endif()
  get_filename_component(source ${L_SOURCE} ABSOLUTE)
  target_sources(kro_runtime PRIVATE ${source})
  set_property(SOURCE ${source} TARGET_DIRECTORY kro_runtime APPEND PROPERTY COMPILE_DEFINITIONS
               "${L_DEFINE}=\"${CMAKE_MATCH_1}\"")
  if(L_PKG)
    target_include_directories(kro_runtime SYSTEM PUBLIC ${${L_PKG}_INCLUDE_DIRS})
    target_compile_options(kro_runtime PUBLIC ${${L_PKG}_CFLAGS_OTHER})
    target_link_libraries(kro_lazy_deps INTERFACE ${${L_PKG}_LINK_LIBRARIES})
  else()
    target_link_libraries(kro_lazy_deps INTERFACE ${KRO_LAZY_${L_DEFINE}})
  endif()
endfunction()
