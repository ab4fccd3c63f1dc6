# pevo_add_tests(<name> DIR <dir> LIBS <libs...>)
# Builds every *_test.cpp under <dir> into one GoogleTest program and registers
# its cases with CTest. One program per module keeps link times short and lets a
# module's tests be run alone from build/bin.
function(pevo_add_tests name)
  if(NOT PEVO_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "DIR" "LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${ARG_DIR}/*_test.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} pevo_testing GTest::gtest GTest::gmock Threads::Threads)
  include(GoogleTest)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()
