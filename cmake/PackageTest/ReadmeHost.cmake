# The host that README.md shows (its one C++ block) is built as a host would build it, with what pkg-config gives
# and nothing included but what the block includes, and run against an ad network on 127.0.0.1 whose container and
# bidder answer only after a while, as a real network's do: it must print the auction's answer and end well. A
# README that calls what its includes do not declare fails here, and so does one that stops waiting too soon.
# Inputs: WORK_DIR, SOURCE_DIR, CXX_COMPILER, SANITIZE and NETWORK (the loopback ad network's program).
include(${CMAKE_CURRENT_LIST_DIR}/Common.cmake)
part_dir(readme-host)
file(READ ${SOURCE_DIR}/README.md readme)
# Found by position, not as a list: C++ text is full of the semicolons that split CMake lists.
set(opening "\n```cpp\n")
string(FIND "${readme}" "${opening}" start)
string(FIND "${readme}" "${opening}" last REVERSE)
if(start EQUAL -1 OR NOT start EQUAL last)
  message(FATAL_ERROR "README.md must hold exactly one C++ block, the host this check builds and runs")
endif()
string(LENGTH "${opening}" skip)
math(EXPR start "${start} + ${skip}")
string(SUBSTRING "${readme}" ${start} -1 rest)
string(FIND "${rest}" "\n```" end)
string(SUBSTRING "${rest}" 0 ${end} program)
file(WRITE ${dir}/readme-host.cpp "${program}\n")
write_key_of("README.md's host" "${program}")
build_cxx_host("building README.md's host" ${dir}/readme-host.cpp ${dir}/readme-host)
# The container after a tenth of a second, and after a whole one; the bidder after three tenths.
run("running README.md's host against a slow loopback ad network" ${NETWORK} --write-key ${key}
  --container-delay 100 --container-delay 1000 --bidder-delay 300 --expect "won: loopback-bid" --work ${dir}/runs
  -- ${dir}/readme-host)
message(STATUS "${output}")
