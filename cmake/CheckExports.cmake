# Fails unless every symbol that LIBRARY exports is one of the kit's own C++ names (functions, data, type
# information and virtual tables in namespace orbelan) or a function of its C interface (orbelan_...);
# nothing of an anonymous namespace or of the test support.
# Run as: cmake -DLIBRARY=path/to/libOrbelanUniversalSDK.so -P CheckExports.cmake
find_program(NM nm REQUIRED)
execute_process(COMMAND ${NM} -D --defined-only -C --format=posix ${LIBRARY}
  OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm could not read ${LIBRARY}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(allowed "^(orbelan::|typeinfo for orbelan::|typeinfo name for orbelan::|vtable for orbelan::|VTT for orbelan::|orbelan_[A-Za-z])")
set(count 0)
set(stray "")
foreach(line IN LISTS lines)
  # posix format: "name type value size"; the demangled name holds spaces, so cut the last three fields.
  string(REGEX REPLACE " [A-Za-z] [0-9a-f]+( [0-9a-f]+)?$" "" name "${line}")
  if(name STREQUAL "")
    continue()
  endif()
  math(EXPR count "${count} + 1")
  if(NOT name MATCHES "${allowed}" OR name MATCHES "\\(anonymous namespace\\)|orbelan::testing::")
    string(APPEND stray "  ${name}\n")
  endif()
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "${LIBRARY} exports nothing: the public interface is missing")
endif()
if(stray)
  message(FATAL_ERROR "${LIBRARY} exports symbols outside the kit's public interface:\n${stray}")
endif()
message(STATUS "${count} exported symbols, all in the public interface")
