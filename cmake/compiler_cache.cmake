# Compiles through ccache when it is installed, keyed so that another clone of the same sources
# reuses what this one compiled: paths below the checkout reach the compiler relative to the build
# folder, and the build folder itself is left out of the key (the debug information of an object
# taken from the cache then names the folder it was first compiled in). CI builds a fresh clone in
# another folder on the machine where the working tree was built, so this is what lets it start warm.
# The settings travel with every compile command, so builds by hand and by the scripts share entries.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(_tolvane_launcher ${CMAKE_COMMAND} -E env
      CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=1 ${CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${_tolvane_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${_tolvane_launcher})
endif()
