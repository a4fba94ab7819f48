# VELKORAND_SANITIZE: empty, "address;undefined" or "thread". Applied to every target of the tree.
set(VELKORAND_SANITIZE "" CACHE STRING "Sanitizers to build with")
if(VELKORAND_SANITIZE)
  list(JOIN VELKORAND_SANITIZE "," _velkorand_san)
  add_compile_options(-fsanitize=${_velkorand_san} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${_velkorand_san})
  if("thread" IN_LIST VELKORAND_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # Qt's headers use std::atomic_thread_fence, which g++ warns ThreadSanitizer cannot model;
    # the warning stays visible but must not stop the build of the Qt targets.
    add_compile_options(-Wno-error=tsan)
  endif()
endif()

# The environment every test of this tree runs in (ctest's ENVIRONMENT, inherited by the child
# processes the tests start). ThreadSanitizer gets the suppressions of the uninstrumented
# third-party libraries (see the file); every report still fails the test.
set(VELKORAND_TEST_ENVIRONMENT "")
if("thread" IN_LIST VELKORAND_SANITIZE)
  set(VELKORAND_TSAN_SUPPRESSIONS ${PROJECT_SOURCE_DIR}/tests/support/tsan.supp)
  list(APPEND VELKORAND_TEST_ENVIRONMENT
    "TSAN_OPTIONS=suppressions=${VELKORAND_TSAN_SUPPRESSIONS}:second_deadlock_stack=1")
endif()
