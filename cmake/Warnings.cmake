# Our own targets build with every warning turned into an error.
# GCC 12's optimiser reports std::string copies it inlined as overlapping or uninitialised
# (GCC bugs 105329 and 105651); in optimised builds those two stay warnings.
function(velkorand_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE
      $<$<NOT:$<CONFIG:Debug>>:-Wno-error=restrict -Wno-error=maybe-uninitialized>)
  endif()
endfunction()
