# One library per folder. Sources are every *.cpp of the folder except the
# unit tests (*_test.cpp) and program entry points (*_main.cpp); the unit tests
# of the folder form one test program registered with CTest.
#
# Include paths follow the link graph: a library publishes only its own
# folder's headers (as "<folder>/<file>.h" under a directory of links made at
# configure time), so a file sees the headers of the libraries its target
# links and nothing else. The source root is on nobody's include path.
#
# Layers: a LOGIC library is plain C++. It may link only other LOGIC
# libraries; Qt's headers are therefore not on its include path and a Qt
# include in a logic file fails to compile. The allowed folder-to-folder
# includes are checked separately (scripts/check-layers.py, table in
# cmake/layers.txt).

# Warnings (and, in the test command's builds, warnings as errors) for one of
# our targets.
function(vireo_target_flags target)
  get_target_property(_type ${target} TYPE)
  if(_type STREQUAL "INTERFACE_LIBRARY")
    return()
  endif()
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(VIREO_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  if(VIREO_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer
                                             -fno-sanitize-recover=undefined)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
  if(VIREO_TSAN)
    target_compile_options(${target} PRIVATE -fsanitize=thread -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=thread)
  endif()
  if(VIREO_FUZZ)
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
endfunction()

# The folder's headers, published as <folder relative to the source root>/<name>.
function(_vireo_publish_headers name out_dir)
  file(RELATIVE_PATH _rel ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set(_root ${PROJECT_BINARY_DIR}/include/${name})
  file(GLOB _headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  file(REMOVE_RECURSE ${_root})
  file(MAKE_DIRECTORY ${_root}/${_rel})
  foreach(h ${_headers})
    get_filename_component(_file ${h} NAME)
    file(CREATE_LINK ${h} ${_root}/${_rel}/${_file} SYMBOLIC)
  endforeach()
  set(${out_dir} ${_root} PARENT_SCOPE)
endfunction()

# vireo_library(name [LOGIC] [TESTING] DEPS ... [PRIVATE_DEPS ...])
#   LOGIC    plain C++: links only LOGIC libraries (checked here).
#   TESTING  test doubles and helpers: only tests and benchmarks link it.
function(vireo_library name)
  cmake_parse_arguments(ARG "LOGIC;TESTING" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  if(NOT ARG_TESTING)
    set_property(GLOBAL APPEND PROPERTY VIREO_LIBRARIES ${name})
  endif()
  if(ARG_LOGIC)
    set_property(GLOBAL APPEND PROPERTY VIREO_LOGIC_LIBRARIES ${name})
    get_property(_logic GLOBAL PROPERTY VIREO_LOGIC_LIBRARIES)
    foreach(dep ${ARG_DEPS} ${ARG_PRIVATE_DEPS})
      if(dep MATCHES "^Qt")
        message(FATAL_ERROR "logic library ${name} must not link ${dep}")
      elseif(TARGET ${dep} AND NOT dep MATCHES "^Threads::" AND NOT dep IN_LIST _logic)
        message(FATAL_ERROR "logic library ${name} links ${dep}, which is not a logic library")
      endif()
    endforeach()
  endif()
  _vireo_publish_headers(${name} _inc)
  file(GLOB _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER _srcs EXCLUDE REGEX "(_test|_main)\\.cpp$")
  if(NOT _srcs)
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${_inc})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${_srcs})
  target_include_directories(${name} PUBLIC ${_inc})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  vireo_target_flags(${name})
endfunction()

# vireo_program(name source DEPS ...): one of the suite's programs.
function(vireo_program name source)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  vireo_target_flags(${name})
endfunction()

# vireo_tests(name [THREADS] DEPS ... [RESOURCE_LOCK lock]): the folder's unit tests.
#   THREADS        the tests run threads (readers, workers, signal waits): the
#                  program joins target thread_tests and its tests carry the
#                  CTest label "threads", which the ThreadSanitizer stage runs.
#   RESOURCE_LOCK  tests that start processes or open pseudo-terminals share a
#                  lock so that `ctest -j` runs them one at a time.
function(vireo_tests name)
  cmake_parse_arguments(ARG "THREADS" "RESOURCE_LOCK" "DEPS" ${ARGN})
  if(NOT VIREO_TESTS)
    return()
  endif()
  file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(NOT _tests)
    return()
  endif()
  add_executable(${name} ${_tests})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  vireo_target_flags(${name})
  # One value per property: gtest_discover_tests passes each list element on
  # as a word of its own, so a list value (two variables in ENVIRONMENT) would
  # shift every later property name onto a value and lose the time-out, the
  # lock and the labels.
  set(_props ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 120)
  if(ARG_RESOURCE_LOCK)
    list(APPEND _props RESOURCE_LOCK ${ARG_RESOURCE_LOCK})
  endif()
  if(ARG_THREADS)
    list(APPEND _props LABELS threads)
    set_property(GLOBAL APPEND PROPERTY VIREO_THREAD_TESTS ${name})
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${_props})
endfunction()
