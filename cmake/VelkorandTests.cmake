# velkorand_add_test(<name> LABEL <label> SOURCES … [LIBS …])
# One GoogleTest executable per area; every case it holds carries the area's ctest label.
function(velkorand_add_test name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "LABEL" "SOURCES;LIBS")
  add_executable(${name} ${ARG_SOURCES})
  velkorand_warnings(${name})
  target_link_libraries(${name} PRIVATE velkorand_test_support ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name}
    PROPERTIES LABELS ${ARG_LABEL}
    DISCOVERY_TIMEOUT 60)
endfunction()
