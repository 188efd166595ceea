# One static library per module: every .cpp in src/<module>/ belongs to kavor_<module>, but
# for a program's entry point (<program>_main.cpp), which the module's CMakeLists.txt builds.
function(kavor_module name)
  cmake_parse_arguments(M "" "" "DEPS" ${ARGN})
  # The folder's own sources and those of its role folders, one level down; a folder with a
  # CMakeLists.txt of its own is a module of its own.
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${name}/*.cpp)
  file(GLOB entries CONFIGURE_DEPENDS LIST_DIRECTORIES true ${PROJECT_SOURCE_DIR}/src/${name}/*)
  foreach(entry ${entries})
    if(IS_DIRECTORY ${entry} AND NOT EXISTS ${entry}/CMakeLists.txt)
      file(GLOB role_sources CONFIGURE_DEPENDS ${entry}/*.cpp)
      list(APPEND sources ${role_sources})
    endif()
  endforeach()
  list(FILTER sources EXCLUDE REGEX "_main\\.cpp$")
  if(sources)
    add_library(kavor_${name} STATIC ${sources})
    target_include_directories(kavor_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(kavor_${name} PUBLIC ${M_DEPS})
  else()
    add_library(kavor_${name} INTERFACE)
    target_include_directories(kavor_${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(kavor_${name} INTERFACE ${M_DEPS})
  endif()
endfunction()

# One test executable per module: every .cpp in tests/<module>/.
function(kavor_tests name)
  cmake_parse_arguments(T "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${name}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(kavor_${name}_tests ${sources})
  target_link_libraries(kavor_${name}_tests PRIVATE kavor_${name} kavor_test_support ${T_DEPS}
                        GTest::gtest GTest::gmock GTest::gtest_main)
  add_dependencies(kavor_${name}_tests kavor_bundle)
  # GoogleTest's and GoogleMock's headers cost seconds in every test file: made once a program.
  target_precompile_headers(kavor_${name}_tests PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
  kavor_register_tests(kavor_${name}_tests)
endfunction()

# Registers a test program's tests with CTest, run in the build folder with KAVOR_SOURCE_DIR
# and KAVOR_BUILD_DIR set. By default each test is a CTest test of its own (found by asking the
# program). With KAVOR_TEST_SHARDS (CI) the program is registered as shards of about fifteen
# tests each (GoogleTest's GTEST_TOTAL_SHARDS and GTEST_SHARD_INDEX), each shard one process:
# a sanitized test program takes about half a second to start, which over a thousand tests
# was most of the suite's time on a small machine.
# SERIAL: the program's tests run with no other test beside them (a desktop session that
# renders every frame in software falls behind, and its X server gives up, on a loaded machine).
function(kavor_register_tests target)
  cmake_parse_arguments(R "SERIAL" "" "LABELS" ${ARGN})
  set(environment "KAVOR_SOURCE_DIR=${PROJECT_SOURCE_DIR}" "KAVOR_BUILD_DIR=${CMAKE_BINARY_DIR}")
  if(NOT KAVOR_TEST_SHARDS)
    # One variable: a list here would reach set_tests_properties split, taking the labels with it.
    set(properties ENVIRONMENT "KAVOR_BUILD_DIR=${CMAKE_BINARY_DIR}")
    if(R_LABELS)
      list(APPEND properties LABELS "${R_LABELS}")
    endif()
    if(R_SERIAL)
      list(APPEND properties RUN_SERIAL TRUE)
    endif()
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
                         PROPERTIES ${properties})
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  set(count 0)
  foreach(source ${sources})
    get_filename_component(source ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    if(source MATCHES "_test\\.cpp$")
      file(STRINGS ${source} tests REGEX "^TEST(_F|_P)?\\(")
      list(LENGTH tests n)
      math(EXPR count "${count} + ${n}")
    endif()
  endforeach()
  math(EXPR shards "(${count} + 14) / 15")
  if(shards LESS 1)
    set(shards 1)
  endif()
  math(EXPR last "${shards} - 1")
  foreach(i RANGE ${last})
    set(name ${target}.shard${i}of${shards})
    add_test(NAME ${name} COMMAND ${target} WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
    set_tests_properties(${name} PROPERTIES
      ENVIRONMENT "${environment};GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${i}")
    if(R_LABELS)
      set_tests_properties(${name} PROPERTIES LABELS "${R_LABELS}")
    endif()
    if(R_SERIAL)
      set_tests_properties(${name} PROPERTIES RUN_SERIAL TRUE)
    endif()
  endforeach()
endfunction()
