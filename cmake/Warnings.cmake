# Our own targets build with every warning turned into an error.
function(velkorand_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror)
endfunction()
