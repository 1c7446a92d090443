# Fails unless LIBRARY exports every function that the headers under INCLUDE_DIR declare out of line, so that a
# host calling any of them links: a declaration without the export mark (a friend operator takes none from its
# class) would compile in the host and fail only when it links.
# clang (CLANG, a C++ compiler) dumps the declarations of one unit that includes every header; the kit's names
# are all in namespace orbelan or start with orbelan_, which is what the dump keeps. DeclaredFunctions.py beside
# this file compares their mangled names with the library's dynamic symbols.
# Run as: cmake -DINCLUDE_DIR=... -DLIBRARY=... -DCLANG=clang++-14 -DWORK_DIR=... -P CheckDeclaredExports.cmake
cmake_minimum_required(VERSION 3.20)
find_program(NM nm REQUIRED)
find_program(PYTHON python3 REQUIRED)

file(GLOB_RECURSE headers RELATIVE ${INCLUDE_DIR} ${INCLUDE_DIR}/*.h)
if(NOT headers)
  message(FATAL_ERROR "no header under ${INCLUDE_DIR}")
endif()
list(SORT headers)
set(unit "")
foreach(header IN LISTS headers)
  string(APPEND unit "#include \"${header}\"\n")
endforeach()
file(MAKE_DIRECTORY ${WORK_DIR})
file(WRITE ${WORK_DIR}/declarations.cpp "${unit}")

execute_process(COMMAND ${CLANG} -std=c++20 -fsyntax-only -I${INCLUDE_DIR} -Xclang -ast-dump=json
  -Xclang -ast-dump-filter -Xclang orbelan ${WORK_DIR}/declarations.cpp
  OUTPUT_FILE ${WORK_DIR}/declarations.json ERROR_VARIABLE err RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "clang could not read the headers:\n${err}")
endif()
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
