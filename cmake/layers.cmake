# Collects the sources of one layer. New files join their layer without editing CMake.
function(tolvane_collect_sources out_var)
  set(files)
  foreach(dir IN LISTS ARGN)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
         "${dir}/*.cpp" "${dir}/*.cc" "${dir}/*.c")
    list(APPEND files ${found})
  endforeach()
  set(${out_var} ${files} PARENT_SCOPE)
endfunction()

# A layer library that may not hold any source yet still links like one.
function(tolvane_add_layer name)
  set(sources ${ARGN})
  if(NOT sources)
    set(stub "${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp")
    file(WRITE "${stub}" "// this layer holds no sources yet\n")
    set(sources "${stub}")
  endif()
  add_library(${name} STATIC ${sources})
endfunction()
