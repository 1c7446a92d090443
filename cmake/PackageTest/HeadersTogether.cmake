# Every installed header together in one host file, quiet under -Wall -Wextra -Wpedantic -Werror with the compiler
# that the check of each header alone (CheckHeadersAlone.cmake) does not use: syntax only.
# Inputs: WORK_DIR, CXX (that other C++ compiler).
include(${CMAKE_CURRENT_LIST_DIR}/Common.cmake)
part_dir(headers-together)
installed_headers()
set(unit "")
foreach(header IN LISTS headers)
  string(APPEND unit "#include \"${header}\"\n")
endforeach()
file(WRITE ${dir}/every-header.cpp "${unit}")
run("compiling every installed header together with ${CXX}, -Wall -Wextra -Wpedantic -Werror" ${CXX} -std=c++20
  -Wall -Wextra -Wpedantic -Werror -fsyntax-only -I${include_dir} ${dir}/every-header.cpp)
