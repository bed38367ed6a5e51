# One layer of the device: a target whose sources are its folders under src/ and whose include folder in the
# build tree holds links to those folders only. A target sees the headers of the layers it links and no others,
# so an include that runs up a layer (or into a backend from the logic) stops the build with "No such file or
# directory". The native build (CMakeLists.txt) and the browser build (web/CMakeLists.txt) both make their
# layers with it; FISHTAP_ROOT is the checkout's root.
function(fishtap_layer target)
  set(view ${CMAKE_BINARY_DIR}/layers/${target})
  foreach(dir IN LISTS ARGN)
    get_filename_component(parent ${view}/${dir} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    # Made again at each configure, so a build tree moved or shared between checkouts points at this one.
    file(REMOVE ${view}/${dir})
    file(CREATE_LINK ${FISHTAP_ROOT}/src/${dir} ${view}/${dir} SYMBOLIC)
    file(GLOB_RECURSE layer_sources CONFIGURE_DEPENDS ${FISHTAP_ROOT}/src/${dir}/*.cpp)
    # A layer's `module` folder is code the program loads at run time: a target of its own builds it.
    list(FILTER layer_sources EXCLUDE REGEX "/module/")
    target_sources(${target} PRIVATE ${layer_sources})
  endforeach()
  target_include_directories(${target} PUBLIC ${view})
endfunction()

# The app layer: src/app without the programs' own mains (main, Play, WebMain), which each program adds itself,
# so both builds leave out the same files. The caller links it to its backends.
function(fishtap_app_layer)
  add_library(fishtap_app STATIC)
  fishtap_layer(fishtap_app app)
  get_target_property(app_sources fishtap_app SOURCES)
  list(FILTER app_sources EXCLUDE REGEX ".*/src/app/(main|Play|WebMain)\\.cpp$")
  set_property(TARGET fishtap_app PROPERTY SOURCES ${app_sources})
  target_compile_definitions(fishtap_app PUBLIC FISHTAP_SOURCE_DIR="${FISHTAP_ROOT}")
endfunction()
