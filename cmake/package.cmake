# `make package` (cpack in the build folder): a Debian package of what `cmake --install` puts
# under /usr, its dependencies worked out from the binary by dpkg-shlibdeps.
# Installing (and so packaging) takes what is built and builds nothing more: cpack would
# otherwise build every test first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME torvelle)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Torvelle developers")
set(CPACK_PACKAGE_CONTACT "The Torvelle developers <maintainers@torvelle.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "grid of sticks spinning about their cells at different speeds")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://torvelle.org/)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The help button opens the page with the desktop's viewer, which Qt finds through xdg-open.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS xdg-utils)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The package's long description (its first line is the summary above), from the metainfo.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Torvelle shows a grid of spinners: short sticks that turn about their cell
centres every frame at a speed that depends on their distance from a movable
centre, so the field forms moving patterns.

A control panel beside the field sets the grid, the stick length, the speed
law, automatic reversal and recentring, the playback speed and what is drawn.
Numbered presets keep what you found as plain text files. The same program
renders frames and recordings from a script without a display.")
# `cpack --config CPackSourceConfig.cmake` (make package_source): the sources as in the
# repository, at the tarball's top, without the build folders, what npm installs or Git's own.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\.git(/|$)" "/build[^/]*/" "/node_modules/" "/\\.test-summary$"
    "\\.torvelle$" "_tmp\\.mjs$")
# The /usr prefix is the Debian package's alone; a source tarball keeps its files at its top.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/package_generators.cmake)
include(CPack)
