# The Debian package (`cpack -G DEB`, run by scripts/package-deb): everything that
# `cmake --install` installs, under /usr. Its library dependencies come from
# dpkg-shlibdeps; what the programs load at run time without linking it is named
# by hand. No maintainer scripts: the menu and the icon caches are refreshed by
# dpkg's triggers.
if(NOT UNIX OR APPLE OR NOT LUMETRA_WITH_QT)
  return()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lumetra-printer)
set(CPACK_PACKAGE_VENDOR "The lumetra-printer developers")
set(CPACK_PACKAGE_CONTACT "${LUMETRA_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "emulator of the Korvale Lumetra thermal strip printer")
# Debian's extended description; CPack indents it and marks the empty line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Shows what a Korvale Lumetra programmable calculator prints. The calculator
side is connected to a serial port and sends its printer output there; the
window draws it live on a strip of thermal paper, twenty columns of 5 x 7 dot
characters. The paper can be cleared, advanced and saved as an image, and
everything that arrives can be mirrored onto a real printer.

Two command-line companions come with it: lumetra-feed sends text to the
printer as the calculator would, and lumetra-render turns a captured print
stream into an image, a PDF or text.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Stripped as Debian's own packages are (dh_strip): no symbols, no .comment or .note.
set(CPACK_STRIP_FILES OFF)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/StripPrograms.cmake)
set(CPACK_OUTPUT_FILE_PREFIX packages)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${PROJECT_HOMEPAGE_URL}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Directories that other packages own keep their usual modes (0755, root).
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

include(CPack)
