# Install rules: the shared library, its public headers, a CMake package (find_package(OrbelanUniversalSDK)
# gives orbelan::sdk) and pkg-config files for C++ and C hosts. Nothing internal is installed.
include(CMakePackageConfigHelpers)

set(ORBELAN_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/OrbelanUniversalSDK)
set(ORBELAN_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/OrbelanUniversalSDK)

install(TARGETS OrbelanUniversalSDK EXPORT OrbelanUniversalSDKTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_COMPONENT Development)

foreach(header ${ORBELAN_PUBLIC_KIT_HEADERS})
  get_filename_component(dir ${header} DIRECTORY)
  install(FILES src/${header} DESTINATION ${ORBELAN_INSTALL_INCLUDEDIR}/${dir})
endforeach()
foreach(header ${ORBELAN_PUBLIC_PLATFORM_HEADERS})
  get_filename_component(dir ${header} DIRECTORY)
  install(FILES ${header} DESTINATION ${ORBELAN_INSTALL_INCLUDEDIR}/${dir})
endforeach()

install(EXPORT OrbelanUniversalSDKTargets NAMESPACE orbelan:: DESTINATION ${ORBELAN_INSTALL_CMAKEDIR})
configure_package_config_file(cmake/OrbelanUniversalSDKConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/OrbelanUniversalSDKConfig.cmake INSTALL_DESTINATION ${ORBELAN_INSTALL_CMAKEDIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/OrbelanUniversalSDKConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/OrbelanUniversalSDKConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/OrbelanUniversalSDKConfigVersion.cmake DESTINATION ${ORBELAN_INSTALL_CMAKEDIR})

# The prefix is found from the file's own place, so that the installed tree can move. OrbelanUniversalSDK is
# for C++ hosts and carries -std=c++20; OrbelanUniversalSDK-c, for C hosts of orbelan.h, carries no language
# flag, which a C compiler would refuse.
file(RELATIVE_PATH ORBELAN_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
foreach(module OrbelanUniversalSDK OrbelanUniversalSDK-c)
  configure_file(cmake/${module}.pc.in ${CMAKE_CURRENT_BINARY_DIR}/${module}.pc @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${module}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()
