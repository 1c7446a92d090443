# Fails unless every function that the headers under INCLUDE_DIR offer a host takes and gives what the host can make:
# none takes or gives a class of the kit whose definition is in no header there (it would compile in the kit and be of
# no use to a host), wherever its types name it: by value, reference or pointer, in template arguments, in a
# std::function's signature, behind an alias. clang (CLANG, a C++ compiler) dumps the declarations of one unit
# that includes every header (DeclarationsDump.cmake); UncallableFunctions.py beside this file reads them.
# Run as: cmake -DINCLUDE_DIR=... -DCLANG=clang++-14 -DWORK_DIR=... -P CheckCallable.cmake
cmake_minimum_required(VERSION 3.20)
find_program(PYTHON python3 REQUIRED)
include(${CMAKE_CURRENT_LIST_DIR}/../DeclarationsDump.cmake)
execute_process(COMMAND ${PYTHON} ${CMAKE_CURRENT_LIST_DIR}/UncallableFunctions.py ${WORK_DIR}/declarations.json
  OUTPUT_VARIABLE report ERROR_VARIABLE err RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${report}${err}")
endif()
# The dump is large; only a failure's is worth keeping.
file(REMOVE ${WORK_DIR}/declarations.json)
message(STATUS "${report}")
