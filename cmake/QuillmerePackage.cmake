# The Debian package (scripts/package.sh runs cpack -G DEB): everything
# `cmake --install` puts under the prefix, installed under /usr, with the
# shared libraries it needs found by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillmere)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Quillmere developers")
set(CPACK_PACKAGE_CONTACT "Quillmere maintainers <maintainers@users.noreply.c-seed-cfa0b856.example>"
  CACHE STRING "Maintainer of the Debian package")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "reader and mailer for mailing-list digests")
set(CPACK_PACKAGE_DESCRIPTION
  "Quillmere reads saved mail files and folders: it cuts mailboxes, MIME
digests and plain-text digests into messages, groups them by list and
subject thread, remembers what was read across runs, and lets you read,
mark, find, print, save, reply, follow up and forward.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION mail)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${QUILLMERE_REPOSITORY_URL})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded by Qt at run time, so dpkg-shlibdeps cannot see it: the SVG icon
# engine that draws the program's pictures (the X11 platform comes with
# libqt6gui6, which the programs link).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")

include(CPack)
