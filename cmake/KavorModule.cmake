# One static library per module: every .cpp in src/<module>/ belongs to kavor_<module>, but
# for a program's entry point (<program>_main.cpp), which the module's CMakeLists.txt builds.
function(kavor_module name)
  cmake_parse_arguments(M "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${name}/*.cpp)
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
  gtest_discover_tests(kavor_${name}_tests
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    PROPERTIES ENVIRONMENT "KAVOR_SOURCE_DIR=${PROJECT_SOURCE_DIR}\\;KAVOR_BUILD_DIR=${CMAKE_BINARY_DIR}")
endfunction()
