# What an install adds beside the programs (man pages, bash completion,
# copyright and changelog), and the Debian package: `cpack -G DEB` in a
# build directory configured with -DCMAKE_INSTALL_PREFIX=/usr
# (scripts/package.sh) builds quillcast_<version>_amd64.deb.
include(GNUInstallDirs)

# SOURCE_DATE_EPOCH, when set, fixes both dates (reproducible packages).
string(TIMESTAMP QC_RELEASE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP QC_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(QC_UNIT_DIR ${CMAKE_INSTALL_PREFIX}/lib/systemd/system)  # where src/cli installs the units

find_program(QC_GZIP gzip REQUIRED)
set(qc_packaging_dir ${CMAKE_BINARY_DIR}/packaging)
# qc_gzipped(SOURCE NAME): SOURCE configured into packaging/NAME, then
# compressed as Debian wants it: best compression, no name or time inside.
function(qc_gzipped source name)
  configure_file(${source} ${qc_packaging_dir}/${name} @ONLY)
  execute_process(COMMAND ${QC_GZIP} -9nkf ${qc_packaging_dir}/${name} COMMAND_ERROR_IS_FATAL ANY)
endfunction()

qc_gzipped(${CMAKE_SOURCE_DIR}/data/man/quillcast-cli.1.in quillcast-cli.1)
install(FILES ${qc_packaging_dir}/quillcast-cli.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
if(QC_BUILD_WINDOW)
  qc_gzipped(${CMAKE_SOURCE_DIR}/data/man/quillcast.1.in quillcast.1)
  install(FILES ${qc_packaging_dir}/quillcast.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
install(FILES data/bash-completion/quillcast-cli DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
qc_gzipped(${CMAKE_SOURCE_DIR}/data/debian/changelog.in changelog)
install(FILES data/debian/copyright ${qc_packaging_dir}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quillcast)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillcast)
set(CPACK_PACKAGE_VENDOR Quillcast)
set(CPACK_PACKAGE_CONTACT "Quillcast maintainers <issues@quillcast.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "crawl a web site and push its URLs to Baidu's link submission")
# Debian shows the description as written: lines of at most 80 columns.
set(CPACK_PACKAGE_DESCRIPTION "\
Quillcast crawls a site's own pages to a chosen depth, keeps the internal
URLs worth submitting (same site, status 200, no filtered content type,
optionally not yet indexed) and pushes them to Baidu's link-submission
(push) interface, one URL or up to 2,000 per request, stopping at the daily
quota and never pushing a URL twice on the same day.
")
if(QC_BUILD_WINDOW)
  string(APPEND CPACK_PACKAGE_DESCRIPTION "
The package holds the Qt window program quillcast with its menu entry, and
the console program quillcast-cli for servers, cron and a systemd timer
(quillcast-cli@.timer), with its manual page and bash completion.")
else()
  string(APPEND CPACK_PACKAGE_DESCRIPTION "
The package holds the console program quillcast-cli for servers, cron and a
systemd timer (quillcast-cli@.timer), with its manual page and bash
completion.")
endif()
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://quillcast.example/)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# https needs the CA certificates; the window's Chinese text needs a CJK font.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ca-certificates")
if(QC_BUILD_WINDOW)
  # Qt loads its platform plugins, and the svg plugins that draw the icon,
  # at run time: dpkg-shlibdeps cannot see them.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libqt6svg6")
  string(APPEND CPACK_DEBIAN_PACKAGE_RECOMMENDS ", fonts-noto-cjk")
endif()
# The service names the program by the configured prefix, so a package
# built for another prefix would start a program that is not there.
set(CPACK_QC_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_SOURCE_DIR}/cmake/CPackCheckPrefix.cmake)
include(CPack)
