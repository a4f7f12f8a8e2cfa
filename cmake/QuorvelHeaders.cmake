# Include seams: each library publishes its own folder of src/ and nothing else. A staging folder
# in the build tree links to that one folder, so a library's sources and its users find
# "<folder>/x.hpp" there, and the headers of a library they do not depend on are not found at all:
# a crossing fails at compile time, even when it needs nothing from the linker.
#
# quorvel_publish_headers(<target> <folder> [EXCEPT <entry>...])
#   <folder> is the path under src/ ("os", "form/qt"); EXCEPT leaves out entries of the folder that
#   belong to another library (form/qt inside form/).
function(quorvel_publish_headers target folder)
  cmake_parse_arguments(P "" "" "EXCEPT" ${ARGN})
  set(source ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../src/${folder})
  cmake_path(NORMAL_PATH source)
  set(stage ${CMAKE_BINARY_DIR}/include/${target})
  set(published ${stage}/${folder})
  cmake_path(GET published PARENT_PATH parent)
  file(MAKE_DIRECTORY ${parent})
  if(P_EXCEPT)
    # Entry by entry, so that the left-out ones are not reachable through the folder; the glob
    # reconfigures when a header is added.
    file(MAKE_DIRECTORY ${published})
    file(GLOB entries CONFIGURE_DEPENDS LIST_DIRECTORIES true RELATIVE ${source} ${source}/*)
    list(REMOVE_ITEM entries ${P_EXCEPT})
    foreach(entry IN LISTS entries)
      file(CREATE_LINK ${source}/${entry} ${published}/${entry} SYMBOLIC)
    endforeach()
  else()
    file(CREATE_LINK ${source} ${published} SYMBOLIC)
  endif()
  target_include_directories(${target} PUBLIC ${stage})
  # Tests and benchmarks may include every library's headers.
  set_property(GLOBAL APPEND PROPERTY QUORVEL_HEADER_DIRS ${stage})
endfunction()
