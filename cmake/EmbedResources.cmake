# velkorand_embed_resources(<target> NAME <resource name> FILE <path> [NAME … FILE …])
# Compiles each file into <target>; declare it with VELKORAND_RESOURCE(ident) from base/Resources.h,
# where ident is the name with every character other than a letter, digit or underscore made "_".
function(velkorand_embed_resources target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "NAME;FILE")
  list(LENGTH ARG_NAME count)
  if(count EQUAL 0)
    return()
  endif()
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    list(GET ARG_NAME ${i} name)
    list(GET ARG_FILE ${i} file)
    string(MAKE_C_IDENTIFIER "${name}" ident)
    set(out ${CMAKE_CURRENT_BINARY_DIR}/embedded/${ident}.cpp)
    add_custom_command(
      OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -DNAME=${name} -DINPUT=${file} -DOUTPUT=${out}
              -P ${VELKORAND_CMAKE_DIR}/EmbedOne.cmake
      DEPENDS ${file} ${VELKORAND_CMAKE_DIR}/EmbedOne.cmake
      VERBATIM)
    target_sources(${target} PRIVATE ${out})
  endforeach()
endfunction()
set(VELKORAND_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR} CACHE INTERNAL "")
