# velkorand_source_view(<target> <PUBLIC|PRIVATE|INTERFACE> <folder>)
#
# Lets <target> include the headers of one folder of the source tree, and no other, by their
# paths from the top ("launcher/core/base/X.h"): the include path gets a view of the tree that
# holds that folder alone (a symbolic link in the build tree).
function(velkorand_source_view target scope folder)
  string(MAKE_C_IDENTIFIER "${folder}" ident)
  set(view ${CMAKE_BINARY_DIR}/views/${ident})
  get_filename_component(parent ${view}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  if(NOT IS_SYMLINK ${view}/${folder})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${view}/${folder} SYMBOLIC)
  endif()
  target_include_directories(${target} ${scope} ${view})
endfunction()

# velkorand_core_layer(<name> SOURCES <file…> [DEPS <layer…>] [PUBLIC_LIBS <target…>] [LIBS <target…>])
#
# One static library, velkorand_<name>, for one folder of the launcher's core, from the sources
# it lists (never a glob). The layer sees only its own headers and those of the layers it names
# in DEPS (and of what they name in turn): an include that reaches upward or sideways without a
# declared dependency does not build. DEPS and PUBLIC_LIBS are part of the layer's interface (its
# headers include them); LIBS are used by its sources only.
function(velkorand_core_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "SOURCES;DEPS;PUBLIC_LIBS;LIBS")
  set(target velkorand_${name})
  add_library(${target} STATIC ${ARG_SOURCES})
  velkorand_warnings(${target})
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  velkorand_source_view(${target} PUBLIC ${folder})
  set(deps)
  foreach(dep ${ARG_DEPS})
    list(APPEND deps velkorand_${dep})
  endforeach()
  target_link_libraries(${target} PUBLIC ${deps} ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_LIBS})
endfunction()
