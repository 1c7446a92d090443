# Dumps the kit's declarations as a host sees them: clang (CLANG, a C++ compiler) reads one unit that includes every
# header under INCLUDE_DIR and writes its declarations as JSON (-Xclang -ast-dump=json) to WORK_DIR/declarations.json,
# filtered to the kit's names (all in namespace orbelan or starting with orbelan_). DeclaredFunctions.py reads it, and
# PackageTest/UncallableFunctions.py. Included by the checks that read it; stops with an error when it cannot.
cmake_minimum_required(VERSION 3.20)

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
