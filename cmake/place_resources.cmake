# Copies the resource files beside the executable: icons at the top, assets/ below.
# Run with -DSOURCE=<tree> -DDEST=<runtime folder>. Missing optional files are skipped.
file(MAKE_DIRECTORY "${DEST}/assets")
file(COPY "${SOURCE}/assets/" DESTINATION "${DEST}/assets")
if(EXISTS "${SOURCE}/favicon.ico")
  file(COPY "${SOURCE}/favicon.ico" DESTINATION "${DEST}")
endif()
