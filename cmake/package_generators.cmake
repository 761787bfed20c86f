# Read by cpack for each generator it runs: the install prefix under which a package's files
# lie is for the Debian package only.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  unset(CPACK_PACKAGING_INSTALL_PREFIX)
endif()
