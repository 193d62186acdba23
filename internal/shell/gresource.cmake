# framehold_add_gresource(<target> PREFIX <prefix> ROOT <dir> FILES <file>... [C_NAME <name>])
#
# Compiles the files (paths relative to ROOT) into a GResource bundle under
# PREFIX and defines <target> as an OBJECT library holding the generated C
# source. The bundle registers itself from a constructor when the program
# starts; an OBJECT library keeps that object in every program that links
# <target> directly, where a static archive would let the linker drop it. A
# static library may link it too, provided its code calls <C_NAME>_get_resource()
# so that the linker pulls the object in.
find_program(GLIB_COMPILE_RESOURCES glib-compile-resources REQUIRED)

function(framehold_add_gresource target)
  cmake_parse_arguments(arg "" "PREFIX;ROOT;C_NAME" "FILES" ${ARGN})
  if(NOT arg_PREFIX OR NOT arg_ROOT OR NOT arg_FILES)
    message(FATAL_ERROR "framehold_add_gresource(${target}): PREFIX, ROOT and FILES are required")
  endif()
  if(NOT arg_C_NAME)
    string(MAKE_C_IDENTIFIER "${target}" arg_C_NAME)
  endif()
  get_filename_component(root "${arg_ROOT}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")

  set(entries "")
  set(depends "")
  foreach(file ${arg_FILES})
    string(APPEND entries "    <file>${file}</file>\n")
    list(APPEND depends "${root}/${file}")
  endforeach()
  set(xml "${CMAKE_CURRENT_BINARY_DIR}/${target}.gresource.xml")
  file(CONFIGURE OUTPUT "${xml}" CONTENT
"<?xml version=\"1.0\" encoding=\"UTF-8\"?>
<gresources>
  <gresource prefix=\"${arg_PREFIX}\">
${entries}  </gresource>
</gresources>
")
  set(source "${CMAKE_CURRENT_BINARY_DIR}/${target}.gresource.c")
  add_custom_command(
    OUTPUT "${source}"
    COMMAND ${GLIB_COMPILE_RESOURCES} --generate-source --c-name=${arg_C_NAME}
            --sourcedir=${root} --target=${source} ${xml}
    DEPENDS ${xml} ${depends}
    COMMENT "Compiling GResource ${target}"
    VERBATIM)
  add_library(${target} OBJECT "${source}")
  # Generated code: not ours to hold to our warning flags.
  set_source_files_properties("${source}" PROPERTIES COMPILE_OPTIONS "-w")
  target_link_libraries(${target} PRIVATE PkgConfig::GLIB)
endfunction()
