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

# Gives every source of TARGET and of its users TOLVANE_SOURCE_ROOT_FOR_TESTS (tests/support/
# source_root.h) and compiles the checkout's folder into SOURCE alone, one of TARGET's sources.
function(tolvane_name_checkout_for_tests target source)
  set_source_files_properties(${source} PROPERTIES
    COMPILE_DEFINITIONS "TOLVANE_CHECKOUT_FOLDER=\"${PROJECT_SOURCE_DIR}\"")
  target_compile_options(${target} PUBLIC
    "$<$<COMPILE_LANGUAGE:CXX>:SHELL:-include ${PROJECT_SOURCE_DIR}/tests/support/source_root.h>")
endfunction()
