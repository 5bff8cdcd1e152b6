# Read by cpack: a Debian package installs into /usr, which the build
# directory must have been configured for (the service names the program
# by that prefix).
if(CPACK_GENERATOR STREQUAL "DEB" AND NOT CPACK_QC_INSTALL_PREFIX STREQUAL "/usr")
  message(FATAL_ERROR "this build directory installs into ${CPACK_QC_INSTALL_PREFIX}; configure it with "
                      "-DCMAKE_INSTALL_PREFIX=/usr to build the Debian package (scripts/package.sh does)")
endif()
