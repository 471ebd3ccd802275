# Comments, quoted arguments with references, commands and their arguments.
# (Bracket arguments are left to the definitions tests: the Debian lexer reads them as plain words.)
set(NAME "quoted ${VALUE} and more")
set(LIST "a;b" "${OUTER_${INNER}}" plain-word)
add_library(named STATIC a.cpp)   # after code
if(NOT DEFINED NAME) # after code
  message(FATAL_ERROR "two
lines, with ${NAME}")
endif()
