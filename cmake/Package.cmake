# The Debian package: `cpack --config build/CPackConfig.cmake -G DEB` after the build
# writes build/packages/tessaly_<version>_<arch>.deb with everything install() names.

set(CPACK_PACKAGE_NAME "tessaly")
set(CPACK_PACKAGE_VENDOR "Tessaly")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert OpenDocument spreadsheets to HTML with LibreOffice")
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}/packages")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "text")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# CPack puts the summary above this as the description's first line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION [=[Tessaly turns OpenDocument spreadsheets (.ods, .ots, .sxc, .stc) into HTML web
pages, many at a time. Its window converts a job list filled with files, folder
trees and files dropped on it; the command tessaly convert does the same
without a window, with several offices at once. LibreOffice loads each document
and saves it through its HTML export filter.]=])
# A packager names themselves (-DCPACK_DEBIAN_PACKAGE_MAINTAINER="Name <address>"); the
# default says who the package comes from without inventing an address.
if(NOT CPACK_DEBIAN_PACKAGE_MAINTAINER)
  if(TESSALY_SUPPORT_ADDRESS MATCHES "^[^ ]+@[^ ]+$")
    set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Tessaly project <${TESSALY_SUPPORT_ADDRESS}>")
  else()
    set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Tessaly project")
  endif()
endif()
if(TESSALY_HOME_PAGE)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${TESSALY_HOME_PAGE}")
endif()
# The libraries the program links come from the scan. The scan cannot see the office
# itself: the HTML export filter lives in Calc's filter library, and the UNO runtime is
# loaded by the office it starts.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libreoffice-calc | libreoffice-calc-nogui, ure")

include(CPack)
