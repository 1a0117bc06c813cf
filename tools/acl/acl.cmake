# fw_add_acl_tables(<target> <manifests file> <grants file>)
#
# Resolves the grant lists over the permission manifests when the program is built and makes a
# static library <target> holding the generated tables (the definition of the function declared
# in config/acl.hpp). A reference to a permission or manifest that does not exist fails the build.

if(NOT TARGET nlohmann_json::nlohmann_json)
  find_package(nlohmann_json 3 REQUIRED)
endif()

set(FW_ACL_TOOL_DIR ${CMAKE_CURRENT_LIST_DIR})
get_filename_component(FW_ACL_SOURCE_ROOT ${CMAKE_CURRENT_LIST_DIR}/../.. ABSOLUTE)

# The project's warning set where it defines one, else -Wall -Wextra.
function(fw_acl_warnings target)
  if(COMMAND apply_warnings)
    apply_warnings(${target})
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra)
  endif()
endfunction()

function(fw_add_acl_tables target manifests grants)
  if(NOT TARGET acl_resolve)
    add_executable(acl_resolve ${FW_ACL_TOOL_DIR}/acl_resolve.cpp)
    target_compile_features(acl_resolve PRIVATE cxx_std_20)
    target_link_libraries(acl_resolve PRIVATE nlohmann_json::nlohmann_json)
    fw_acl_warnings(acl_resolve)
  endif()

  get_filename_component(manifests ${manifests} ABSOLUTE)
  get_filename_component(grants ${grants} ABSOLUTE)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/${target}_tables.cpp)
  add_custom_command(
    OUTPUT ${output}
    COMMAND acl_resolve --manifests ${manifests} --grants ${grants} --output ${output}
    DEPENDS acl_resolve ${manifests} ${grants}
    COMMENT "Resolving access-control tables for ${target}"
    VERBATIM)

  add_library(${target} STATIC ${output})
  target_compile_features(${target} PUBLIC cxx_std_20)
  target_include_directories(${target} PUBLIC ${FW_ACL_SOURCE_ROOT})
  target_link_libraries(${target} PUBLIC fw_core nlohmann_json::nlohmann_json)
  fw_acl_warnings(${target})
endfunction()
