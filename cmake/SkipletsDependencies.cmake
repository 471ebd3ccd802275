# The framework's libraries and the system libraries they link.
#
# skiplets_system_library(NAME module...) finds a set of pkg-config modules as the imported target
# PkgConfig::SKIPLETS_<NAME>; LINK_ONLY among the modules keeps their include folders off the
# path (minizip's own folder holds a crypt.h that would hide the system's).
# skiplets_plain_library(NAME library [header]) finds a library that has no pkg-config file, as
# the imported target skiplets_system::<NAME>.
# Every set is recorded, so the installed package finds it again by the same names, for the
# components that link it (cmake/SkipletsInstall.cmake).
function(skiplets_system_library name)
  set(modules ${ARGN})
  list(REMOVE_ITEM modules LINK_ONLY)
  pkg_check_modules(SKIPLETS_${name} REQUIRED IMPORTED_TARGET GLOBAL ${modules})
  set(kind pkg)
  if(LINK_ONLY IN_LIST ARGN)
    set_property(TARGET PkgConfig::SKIPLETS_${name} PROPERTY INTERFACE_INCLUDE_DIRECTORIES "")
    set(kind pkg-link)
  endif()
  list(JOIN modules "," joined)
  set_property(GLOBAL APPEND PROPERTY SKIPLETS_SYSTEM_SETS "PkgConfig::SKIPLETS_${name}|${kind}|${joined}")
endfunction()

function(skiplets_plain_library name library)
  set(target skiplets_system::${name})
  if(TARGET ${target})
    return()
  endif()
  find_library(SKIPLETS_${name}_LIBRARY NAMES ${library} REQUIRED)
  add_library(${target} UNKNOWN IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES IMPORTED_LOCATION ${SKIPLETS_${name}_LIBRARY})
  set(header "")
  if(ARGC GREATER 2)
    set(header ${ARGV2})
    find_path(SKIPLETS_${name}_INCLUDE_DIR ${header} REQUIRED)
    set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${SKIPLETS_${name}_INCLUDE_DIR})
  endif()
  set_property(GLOBAL APPEND PROPERTY SKIPLETS_SYSTEM_SETS "${target}|plain|${library},${header}")
endfunction()

# skiplets_library(<name> [STATIC] <sources>...): one of the framework's installed libraries. It is
# built as SKIPLETS_LIBRARY_KIND says (or static), with the project's warnings and unity batches,
# and gets its skiplets::<name> alias, the name a program links by in a subproject as it does
# against the installed package. Built shared, it is linked with --no-undefined: the link fails
# when one of its objects calls into a library it does not name, so the package, which takes each
# library's dependencies from its links, never promises a library less than it needs.
function(skiplets_library name)
  set(kind ${SKIPLETS_LIBRARY_KIND})
  set(sources ${ARGN})
  if(ARGV1 STREQUAL "STATIC")
    set(kind STATIC)
    list(POP_FRONT sources)
  endif()
  add_library(${name} ${kind} ${sources})
  add_library(skiplets::${name} ALIAS ${name})
  target_compile_options(${name} PRIVATE ${SKIPLETS_WARNINGS})
  skiplets_unity(${name})
  # clang leaves its sanitizers' runtime to the program, so its shared libraries under them cannot
  # resolve everything alone.
  if(kind STREQUAL SHARED AND NOT (SKIPLETS_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang"))
    target_link_options(${name} PRIVATE LINKER:--no-undefined)
  endif()
  set_property(GLOBAL APPEND PROPERTY SKIPLETS_LIBRARIES ${name})
endfunction()
