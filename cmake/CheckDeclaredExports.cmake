# Fails unless LIBRARY exports every function that the headers under INCLUDE_DIR declare out of line, so that a
# host calling any of them links: a declaration without the export mark (a friend operator takes none from its
# class) would compile in the host and fail only when it links.
# clang (CLANG, a C++ compiler) dumps the declarations of one unit that includes every header
# (DeclarationsDump.cmake); DeclaredFunctions.py beside this file compares their mangled names with the library's
# dynamic symbols.
# Run as: cmake -DINCLUDE_DIR=... -DLIBRARY=... -DCLANG=clang++-14 -DWORK_DIR=... -P CheckDeclaredExports.cmake
cmake_minimum_required(VERSION 3.20)
find_program(NM nm REQUIRED)
find_program(PYTHON python3 REQUIRED)

include(${CMAKE_CURRENT_LIST_DIR}/DeclarationsDump.cmake)
execute_process(COMMAND ${NM} -D --defined-only --format=posix ${LIBRARY}
  OUTPUT_FILE ${WORK_DIR}/symbols.txt RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm could not read ${LIBRARY}")
endif()
execute_process(COMMAND ${PYTHON} ${CMAKE_CURRENT_LIST_DIR}/DeclaredFunctions.py ${WORK_DIR}/declarations.json
  ${WORK_DIR}/symbols.txt OUTPUT_VARIABLE report ERROR_VARIABLE err RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${LIBRARY} does not serve its headers:\n  ${report}${err}")
endif()
# The dump is large; only a failure's is worth keeping.
file(REMOVE ${WORK_DIR}/declarations.json)
message(STATUS "${report}")
