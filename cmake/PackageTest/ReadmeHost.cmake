# The host that README.md shows (its one C++ block) compiles as a host would build it, with what pkg-config gives
# and nothing included but what the block includes: a README that calls what its includes do not declare fails here.
# Inputs: WORK_DIR, SOURCE_DIR and CXX_COMPILER.
include(${CMAKE_CURRENT_LIST_DIR}/Common.cmake)
part_dir(readme-host)
file(READ ${SOURCE_DIR}/README.md readme)
# Found by position, not as a list: C++ text is full of the semicolons that split CMake lists.
set(opening "\n```cpp\n")
string(FIND "${readme}" "${opening}" start)
string(FIND "${readme}" "${opening}" last REVERSE)
if(start EQUAL -1 OR NOT start EQUAL last)
  message(FATAL_ERROR "README.md must hold exactly one C++ block, the host this check compiles")
endif()
string(LENGTH "${opening}" skip)
math(EXPR start "${start} + ${skip}")
string(SUBSTRING "${readme}" ${start} -1 rest)
string(FIND "${rest}" "\n```" end)
string(SUBSTRING "${rest}" 0 ${end} program)
file(WRITE ${dir}/readme-host.cpp "${program}\n")
pkg_config(OrbelanUniversalSDK --cflags)
run("compiling README.md's host" ${CXX_COMPILER} -fsyntax-only -Wall -Wextra -Wpedantic -Werror ${output}
  ${dir}/readme-host.cpp)
