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
# A packager names themselves (-DCPACK_DEBIAN_PACKAGE_MAINTAINER="Name <address>"). The
# default says who the package comes from; without a support address of the build, its
# address is one under the reserved domain .invalid, which well-formed as the package
# format wants it, can reach no one by mistake.
if(NOT CPACK_DEBIAN_PACKAGE_MAINTAINER)
  if(TESSALY_SUPPORT_ADDRESS MATCHES "^[^ ]+@[^ ]+$")
    set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Tessaly project <${TESSALY_SUPPORT_ADDRESS}>")
  else()
    set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Tessaly project <no-reply@tessaly.invalid>")
  endif()
endif()
set(TESSALY_COPYRIGHT_HOLDER "the Tessaly project" CACHE STRING
  "Who holds the copyright, as the package's copyright file names them")
if(TESSALY_HOME_PAGE)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${TESSALY_HOME_PAGE}")
endif()
# The libraries the program links come from the scan. The scan cannot see the office
# itself: the HTML export filter lives in Calc's filter library, and the UNO runtime is
# loaded by the office it starts.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libreoffice-calc | libreoffice-calc-nogui, ure")

# The copyright file, the changelog and the note on the office's library folder, as a
# Debian package has them; any other install gets them too.
string(SUBSTRING "${TESSALY_RELEASE_DATE}" 0 4 TESSALY_RELEASE_YEAR)
set(TESSALY_COPYRIGHT_SOURCE "")
if(TESSALY_HOME_PAGE)
  set(TESSALY_COPYRIGHT_SOURCE "Source: ${TESSALY_HOME_PAGE}\n")
endif()
# The release date as a changelog writes it: "Sun, 13 Dec 2026 00:00:00 +0000".
string(REGEX MATCH "^([0-9]+)-([0-9]+)-([0-9]+)$" _date "${TESSALY_RELEASE_DATE}")
math(EXPR _year "${CMAKE_MATCH_1}")
math(EXPR _month "${CMAKE_MATCH_2}")
math(EXPR _day "${CMAKE_MATCH_3}")
set(_y ${_year})
set(_m ${_month})
if(_m LESS 3)
  math(EXPR _m "${_m} + 12")
  math(EXPR _y "${_y} - 1")
endif()
# Zeller's congruence: 0 is Saturday.
math(EXPR _weekday "(${_day} + 13 * (${_m} + 1) / 5 + ${_y} % 100 + ${_y} % 100 / 4 + ${_y} / 400 + 5 * (${_y} / 100)) % 7")
set(_weekdays Sat Sun Mon Tue Wed Thu Fri)
list(GET _weekdays ${_weekday} _weekday_name)
set(_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
math(EXPR _month_index "${_month} - 1")
list(GET _months ${_month_index} _month_name)
if(_day LESS 10)
  set(_day "0${_day}")
endif()
set(TESSALY_RELEASE_DATE_RFC2822 "${_weekday_name}, ${_day} ${_month_name} ${_year} 00:00:00 +0000")

set(_package_dir "${CMAKE_BINARY_DIR}/package")
configure_file(data/package/copyright.in "${_package_dir}/copyright" @ONLY)
configure_file(data/package/changelog.in "${_package_dir}/changelog" @ONLY)
configure_file(data/package/lintian-overrides.in "${_package_dir}/tessaly" @ONLY)
add_custom_command(OUTPUT "${_package_dir}/changelog.gz"
  COMMAND gzip -9 -n -f -k "${_package_dir}/changelog"
  DEPENDS "${_package_dir}/changelog"
  VERBATIM)
add_custom_target(tessaly_changelog ALL DEPENDS "${_package_dir}/changelog.gz")
install(FILES "${_package_dir}/copyright" "${_package_dir}/changelog.gz"
  DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/tessaly")
install(FILES "${_package_dir}/tessaly" DESTINATION "${CMAKE_INSTALL_DATADIR}/lintian/overrides")

include(CPack)
