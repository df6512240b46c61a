# What an install holds, and the Debian package of it (scripts/package makes the tarball itself, so
# that its bytes depend on nothing but the commit).
#
#   prefix /usr:   bin/quorvane-host, lib/i386-linux-gnu/quorvane/libquorvane.so, share/doc/quorvane/
#   other prefix:  bin/quorvane-host, lib/quorvane/libquorvane.so, share/doc/quorvane/
#
# The library folder follows the prefix the build folder was configured with (GNUInstallDirs);
# `cmake --install --prefix` moves the whole tree and keeps its inner layout.

# An install is stripped (the plug-in's debug information is about 15 times its code) unless the
# build folder is configured with -DQUORVANE_INSTALL_STRIP=OFF; `--strip` of cmake --install reads
# this same variable.
option(QUORVANE_INSTALL_STRIP "cmake --install strips the plug-in and the tool" ON)
if(QUORVANE_INSTALL_STRIP)
  install(CODE "set(CMAKE_INSTALL_DO_STRIP ON)")
endif()

install(TARGETS quorvane LIBRARY DESTINATION ${QUORVANE_PLUGIN_DIR})
install(TARGETS quorvane-host RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The README links these by their places in the source tree, which the installed tree keeps.
install(FILES README.md LICENSE CHANGELOG.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES docs/methods.md docs/hosting.md DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
file(GLOB QUORVANE_SPEED_PLOTS RELATIVE ${PROJECT_SOURCE_DIR} CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/bench/speed-*.png)
install(FILES bench/RESULTS.md ${QUORVANE_SPEED_PLOTS} DESTINATION ${CMAKE_INSTALL_DOCDIR}/bench)

# The Debian package, quorvane_VERSION_i386.deb, from a build folder configured with the prefix
# /usr. The plug-in needs the C library alone; the tool also needs the C++ runtime (libstdc++,
# libgcc_s, libm). The dependencies are what dpkg-shlibdeps finds for the two files, which
# scripts/check-package holds them to.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvane)
set(CPACK_PACKAGE_VENDOR "the Quorvane developers")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME quorvane_${PROJECT_VERSION}_i386.deb)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE i386)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "the Quorvane developers")
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34), libgcc-s1 (>= 3.0), libstdc++6 (>= 11)")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Base64, quoted-printable and URL-component methods for 32-bit hosts")
# CPack puts the summary first and indents the lines of the rest.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "A plug-in that a 32-bit x86 host loads into its own process: it registers six
global methods that encode and decode Base64, quoted-printable and URL
components, and exports the host's plug-in call interface. The package also
holds quorvane-host, a command-line tool that runs the plug-in on a stand-in
host.")
include(CPack)
