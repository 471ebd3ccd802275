# `cmake --install` places the framework's libraries, their headers, a CMake package
# (find_package(Skiplets) gives skiplets::quelm, skiplets::database, skiplets::visual,
# skiplets::zorth, skiplets::platform and skiplets::scrnsave_main) and a pkg-config file
# (skiplets.pc), so another program builds against the installed framework as it would against
# any library of the system.
include(CMakePackageConfigHelpers)

set(SKIPLETS_LIBRARIES platform quelm database visual zorth scrnsave_main)
# A program that uses the framework compiles as the framework does: C++20, and processor faults
# in framework code unwinding as exceptions (quelm's public -fnon-call-exceptions).
target_compile_features(quelm PUBLIC cxx_std_20)

set(SKIPLETS_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Skiplets)
install(TARGETS ${SKIPLETS_LIBRARIES} EXPORT SkipletsTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${SKIPLETS_INCLUDE_DIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/src/ DESTINATION ${SKIPLETS_INCLUDE_DIR}
        FILES_MATCHING PATTERN "*.h")
install(DIRECTORY ${PROJECT_SOURCE_DIR}/platform/ DESTINATION ${SKIPLETS_INCLUDE_DIR}/platform
        FILES_MATCHING PATTERN "*.h")
install(EXPORT SkipletsTargets NAMESPACE skiplets:: DESTINATION ${SKIPLETS_CMAKE_DIR})

# The package's configuration finds the same system libraries, under the same names, as the
# build did (cmake/SkipletsDependencies.cmake records them).
get_property(pkg_sets GLOBAL PROPERTY SKIPLETS_PKG_SETS)
set(SKIPLETS_FIND_SYSTEM_LIBRARIES "")
set(pc_modules minizip sqlite3)
foreach(set IN LISTS pkg_sets)
  string(REGEX REPLACE "=.*" "" prefix "${set}")
  string(REGEX REPLACE "^[^=]*=" "" modules "${set}")
  string(REPLACE "," " " words "${modules}")
  string(REPLACE "," ";" modules "${modules}")
  string(APPEND SKIPLETS_FIND_SYSTEM_LIBRARIES
         "if(NOT TARGET PkgConfig::${prefix})\n  pkg_check_modules(${prefix} REQUIRED QUIET IMPORTED_TARGET GLOBAL ${words})\nendif()\n")
  list(APPEND pc_modules ${modules})
endforeach()
list(REMOVE_DUPLICATES pc_modules)
configure_file(${PROJECT_SOURCE_DIR}/cmake/SkipletsConfig.cmake.in ${PROJECT_BINARY_DIR}/SkipletsConfig.cmake @ONLY)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/SkipletsConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/SkipletsConfig.cmake ${PROJECT_BINARY_DIR}/SkipletsConfigVersion.cmake
        DESTINATION ${SKIPLETS_CMAKE_DIR})

# pkg-config: the libraries are static in the optimised build, so everything they link is named.
string(REPLACE ";" " " SKIPLETS_PC_REQUIRES "${pc_modules}")
set(SKIPLETS_PC_CFLAGS "-fnon-call-exceptions")
if(QUELM_SYSTEM_HEAP)
  string(APPEND SKIPLETS_PC_CFLAGS " -DQUELM_SYSTEM_HEAP=1")
endif()
file(RELATIVE_PATH SKIPLETS_PC_UP /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" SKIPLETS_PC_UP "${SKIPLETS_PC_UP}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/skiplets.pc.in ${PROJECT_BINARY_DIR}/skiplets.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/skiplets.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
