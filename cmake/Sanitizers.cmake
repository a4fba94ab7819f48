# VELKORAND_SANITIZE: empty, "address;undefined" or "thread". Applied to every target of the tree.
set(VELKORAND_SANITIZE "" CACHE STRING "Sanitizers to build with")
if(VELKORAND_SANITIZE)
  list(JOIN VELKORAND_SANITIZE "," _velkorand_san)
  add_compile_options(-fsanitize=${_velkorand_san} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${_velkorand_san})
endif()
