# One INTERFACE target carries the language level and warnings; every target links it.
add_library(tolvane_options INTERFACE)
target_compile_features(tolvane_options INTERFACE cxx_std_20)
target_compile_options(tolvane_options INTERFACE
  $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wno-missing-field-initializers>)
target_include_directories(tolvane_options INTERFACE ${PROJECT_SOURCE_DIR}/src)
set(CMAKE_CXX_EXTENSIONS OFF)

cmake_host_system_information(RESULT _tolvane_cores QUERY NUMBER_OF_LOGICAL_CORES)
set(TOLVANE_TEST_JOBS ${_tolvane_cores} CACHE STRING "Parallel ctest jobs for the check target")
