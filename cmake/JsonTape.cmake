# The JSON reader's fastest path reads simdjson's DOM tape and its index of structural characters, which
# are not simdjson's public interface. The path is built only for a simdjson major version it was written
# against and whose layout a small probe program confirms at configure time; otherwise every read goes
# through simdjson's public on-demand interface and the kit's own text walk.
#
# Sets ORBELAN_JSON_TAPE_USED (ON or OFF). ORBELAN_JSON_TAPE=OFF leaves the path out without asking.

option(ORBELAN_JSON_TAPE "Read JSON from simdjson's DOM tape where its layout is the one the reader expects" ON)

set(ORBELAN_JSON_TAPE_USED OFF)
if(ORBELAN_JSON_TAPE)
  if(NOT simdjson_VERSION VERSION_GREATER_EQUAL 3.0 OR NOT simdjson_VERSION VERSION_LESS 4.0)
    message(STATUS "JSON tape path: off (simdjson ${simdjson_VERSION} is not a 3.x release)")
  else()
    try_run(ORBELAN_JSON_TAPE_PROBE_RUN ORBELAN_JSON_TAPE_PROBE_BUILT
      ${CMAKE_BINARY_DIR}/json-tape-probe ${CMAKE_CURRENT_LIST_DIR}/JsonTapeLayout.cpp
      CXX_STANDARD 20 CXX_STANDARD_REQUIRED ON
      LINK_LIBRARIES simdjson::simdjson
      COMPILE_OUTPUT_VARIABLE probe_compile RUN_OUTPUT_VARIABLE probe_run)
    if(NOT ORBELAN_JSON_TAPE_PROBE_BUILT)
      message(STATUS "JSON tape path: off (the layout probe does not build against simdjson ${simdjson_VERSION})")
    elseif(NOT ORBELAN_JSON_TAPE_PROBE_RUN EQUAL 0)
      string(STRIP "${probe_run}" probe_run)
      message(STATUS "JSON tape path: off (${probe_run})")
    else()
      set(ORBELAN_JSON_TAPE_USED ON)
      message(STATUS "JSON tape path: on (simdjson ${simdjson_VERSION})")
    endif()
  endif()
else()
  message(STATUS "JSON tape path: off (ORBELAN_JSON_TAPE=OFF)")
endif()

# The sources that exist only for the tape path.
set(ORBELAN_JSON_TAPE_SOURCES "/platform/json/Tape[A-Za-z]*\\.cpp$")
