# The system libraries the framework links, found through pkg-config. Each set is found once here by
# the build and found again, by the same names, by the installed package's configuration, so a
# program built against the installed libraries gets the same imported targets.
function(skiplets_system_library prefix)
  pkg_check_modules(${prefix} REQUIRED IMPORTED_TARGET GLOBAL ${ARGN})
  list(JOIN ARGN "," modules)
  set_property(GLOBAL APPEND PROPERTY SKIPLETS_PKG_SETS "${prefix}=${modules}")
endfunction()
