# Each layer compiles against an include root of its own: a folder in the build tree holding
# links to the source folders that the layer may include, under the names its include lines
# use ("os/socket.hpp", "platform/core/acl.hpp"). A header of a layer that is not linked in is
# then simply not found, so a wrong include fails to compile.
function(corvale_include_root target)
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  foreach(folder IN LISTS ARGN)
    string(REGEX REPLACE "^src/" "" name ${folder})
    get_filename_component(parent ${root}/${name} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${root}/${name} SYMBOLIC)
  endforeach()
  target_include_directories(${target} PUBLIC ${root})
endfunction()
