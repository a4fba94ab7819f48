# velkorand_add_test(<name> LABEL <label> SOURCES … [LIBS …])
# One GoogleTest executable per area; every case it holds carries the area's ctest label.
function(velkorand_add_test name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "LABEL" "SOURCES;LIBS")
  add_executable(${name} ${ARG_SOURCES})
  velkorand_warnings(${name})
  target_link_libraries(${name} PRIVATE velkorand_test_support ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  set(environment)
  if(VELKORAND_TEST_ENVIRONMENT)
    set(environment ENVIRONMENT "${VELKORAND_TEST_ENVIRONMENT}")
  endif()
  # A case that hangs fails after ten minutes instead of holding the whole run.
  gtest_discover_tests(${name}
    PROPERTIES LABELS ${ARG_LABEL} TIMEOUT 600 ${environment}
    DISCOVERY_TIMEOUT 60)
endfunction()

# velkorand_add_area_tests(<name> LABEL <label> [LIBS …]): every *Test.cpp of the calling folder
# in one executable. Several people can add test files to an area without touching its list.
function(velkorand_add_area_tests name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "LABEL" "LIBS")
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp)
  if(NOT sources)
    return()
  endif()
  velkorand_add_test(${name} LABEL ${ARG_LABEL} SOURCES ${sources} LIBS ${ARG_LIBS})
endfunction()
