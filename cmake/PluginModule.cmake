# qel_plugin_module(<name> <sources>...)
# An FFGL plugin module: no "lib" prefix, hidden symbols, and on Linux a
# version script so that only plugMain and SetLogCallback are exported.
function(qel_plugin_module name)
  add_library(${name} MODULE ${ARGN} $<TARGET_OBJECTS:ffglsdk_entry>)
  target_link_libraries(${name} PRIVATE ffglsdk)
  set_target_properties(${name} PROPERTIES PREFIX "")
  if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    target_link_options(${name} PRIVATE
      "-Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/plugin.map" "-Wl,--no-undefined")
    set_target_properties(${name} PROPERTIES LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/plugin.map)
  endif()
endfunction()
