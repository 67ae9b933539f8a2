# Each library publishes only its own folder: `#include "framework/DataSet.h"` resolves for a
# target that links sdxframework and for no other, so the includes cannot outrun the links.
# The include root of a folder is a directory of the build holding one link to that folder.
function(sdx_publish_headers target)
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  set(root ${CMAKE_BINARY_DIR}/include/${folder})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${folder} SYMBOLIC)
  target_include_directories(${target} PUBLIC ${root})
endfunction()
