# Fails unless every symbol that LIBRARY exports is one of the kit's own C++ names (functions, data, type
# information, virtual tables and the statics of inline functions in namespace orbelan) or a function of its
# C interface (orbelan_...); nothing of the standard library, of a detail namespace, of an anonymous
# namespace or of the test support.
# The names are read mangled: a demangled template function starts with its return type, so
# "orbelan::Ad* std::__relocate_a_1<...>(...)" would pass for one of the kit's own.
# Run as: cmake -DLIBRARY=path/to/libOrbelanUniversalSDK.so -P CheckExports.cmake
cmake_minimum_required(VERSION 3.20)
find_program(NM nm REQUIRED)
find_program(CXXFILT c++filt)
execute_process(COMMAND ${NM} -D --defined-only --format=posix ${LIBRARY}
  OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm could not read ${LIBRARY}")
endif()
string(REPLACE "\n" ";" lines "${listing}")

# Whether symbol is the kit's own, in the variable named by out. A C++ name is mangled as _Z, a special
# name's prefix (virtual table, type information and its name, VTT, guard variable) and, for a static
# inside a function, Z and that function's name; the name itself is nested (N, its qualifiers, then each
# enclosing namespace or class as a length and an identifier, each perhaps followed by an ABI tag).
function(kit_symbol symbol out)
  set(${out} FALSE PARENT_SCOPE)
  if(symbol MATCHES "^orbelan_[A-Za-z]")
    set(${out} TRUE PARENT_SCOPE)
    return()
  endif()
  if(NOT symbol MATCHES "^_Z(T[VIST]|GV)?Z?N[rVK]*[RO]?([0-9].*)$")
    return()
  endif()
  set(rest "${CMAKE_MATCH_2}")
  set(components "")
  while(rest MATCHES "^([0-9]+)")
    string(LENGTH "${CMAKE_MATCH_1}" digits)
    set(length ${CMAKE_MATCH_1})
    string(SUBSTRING "${rest}" ${digits} ${length} component)
    list(APPEND components "${component}")
    math(EXPR next "${digits} + ${length}")
    string(SUBSTRING "${rest}" ${next} -1 rest)
    if(rest MATCHES "^B([0-9].*)$")  # an ABI tag, not a component
      set(rest "${CMAKE_MATCH_1}")
      string(REGEX MATCH "^[0-9]+" length "${rest}")
      string(LENGTH "${length}" digits)
      math(EXPR next "${digits} + ${length}")
      string(SUBSTRING "${rest}" ${next} -1 rest)
    endif()
  endwhile()
  list(LENGTH components count)
  if(count EQUAL 0)
    return()
  endif()
  list(GET components 0 first)
  set(second "")
  if(count GREATER 1)
    list(GET components 1 second)
  endif()
  if(first STREQUAL "orbelan" AND NOT second STREQUAL "testing" AND NOT "detail" IN_LIST components
     AND NOT "_GLOBAL__N_1" IN_LIST components)
    set(${out} TRUE PARENT_SCOPE)
  endif()
endfunction()

set(count 0)
set(stray "")
foreach(line IN LISTS lines)
  # posix format: "name type value size".
  string(REGEX MATCH "^[^ ]+" name "${line}")
  if(name STREQUAL "")
    continue()
  endif()
  math(EXPR count "${count} + 1")
  kit_symbol("${name}" own)
  if(NOT own)
    list(APPEND stray "${name}")
  endif()
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "${LIBRARY} exports nothing: the public interface is missing")
endif()
if(stray)
  list(LENGTH stray strays)
  string(REPLACE ";" "\n" names "${stray}")
  if(CXXFILT)
    execute_process(COMMAND ${CXXFILT} ${stray} OUTPUT_VARIABLE names)
  endif()
  string(REGEX REPLACE "([^\n]+)" "  \\1" names "${names}")
  message(FATAL_ERROR "${LIBRARY} exports ${strays} symbols outside the kit's public interface:\n${names}")
endif()
message(STATUS "${count} exported symbols, all in the public interface")
