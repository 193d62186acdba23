# Precompiled headers for the tests: GoogleTest and nlohmann/json each take
# longer to parse than most of the test files that include them, and headers
# precompiled once per build are read back in a fraction of that. One set is
# made (framehold_pch_donor) and reused by every test target that links
# GoogleTest (framehold_reuse_pch), whose flags match the set's. A target whose
# flags differed in a way that matters to the headers would get them parsed as
# text instead: slower, never wrong.
#
# The product's own files have none: with a precompiled header, GCC 12 at -O2
# reports -Warray-bounds in the standard library's string code that it keeps
# quiet without one, which -Werror turns into a failed build.

# The targets defined in DIR and the folders below it.
function(framehold_targets_in dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    framehold_targets_in(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Makes DONOR, an object library precompiling HEADERS, with the current
# folder's flags.
function(framehold_pch_donor donor)
  cmake_parse_arguments(arg "" "" "HEADERS;LINK" ${ARGN})
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${donor}.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "// The precompiled headers' own translation unit.\n")
  add_library(${donor} OBJECT ${source})
  target_link_libraries(${donor} PRIVATE ${arg_LINK})
  target_precompile_headers(${donor} PRIVATE ${arg_HEADERS})
endfunction()

# Every C++ target defined under the folder DIR that links LIBRARY itself
# reuses DONOR's headers.
function(framehold_reuse_pch dir donor library)
  framehold_targets_in(${PROJECT_SOURCE_DIR} targets)
  foreach(t IN LISTS targets)
    get_target_property(source_dir ${t} SOURCE_DIR)
    if(t STREQUAL donor OR NOT source_dir MATCHES "^${dir}/")
      continue()
    endif()
    get_target_property(type ${t} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY|MODULE_LIBRARY)$")
      continue()
    endif()
    get_target_property(sources ${t} SOURCES)
    if(NOT sources MATCHES "\\.cpp(;|$)")
      continue()
    endif()
    get_target_property(links ${t} LINK_LIBRARIES)
    if(library IN_LIST links)
      target_precompile_headers(${t} REUSE_FROM ${donor})
    endif()
  endforeach()
endfunction()
