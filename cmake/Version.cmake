# The program's version, for the native and the browser build alike.
set(FISHTAP_VERSION 0.1.0)

# Adds the generated source that tells the version and the commit (common/BuildInfo.h) to `target`; it is
# made again at every build and recompiled only when its text changed.
function(fishtap_build_info target)
  set(out ${CMAKE_BINARY_DIR}/generated/BuildInfo.cpp)
  add_custom_target(${target}_build_info
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_CURRENT_FUNCTION_LIST_DIR}/.. -DOUT=${out}
      -DVERSION=${FISHTAP_VERSION} -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/BuildInfo.cmake
    BYPRODUCTS ${out}
    COMMENT "Program version and commit")
  target_sources(${target} PRIVATE ${out})
  add_dependencies(${target} ${target}_build_info)
endfunction()
