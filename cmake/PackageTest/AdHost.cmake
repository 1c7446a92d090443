# A small ad host of examples/ (HOST names its folder) is built as a host would build it, with what pkg-config gives
# and nothing included but what it includes, and run against an ad network on 127.0.0.1 whose container and bidder
# answer only after a while: it must print every text of EXPECT (separated by "|") and end well, which it does only
# once it has its ad.
# Inputs: WORK_DIR, SOURCE_DIR, CXX_COMPILER, SANITIZE, NETWORK (the loopback ad network's program), HOST and EXPECT.
include(${CMAKE_CURRENT_LIST_DIR}/Common.cmake)
part_dir(${HOST})
set(source ${SOURCE_DIR}/examples/${HOST}/main.cpp)
file(READ ${source} program)
write_key_of("examples/${HOST}" "${program}")
build_cxx_host("building examples/${HOST}" ${source} ${dir}/${HOST})
string(REPLACE "|" ";" texts "${EXPECT}")
set(expected "")
foreach(text IN LISTS texts)
  list(APPEND expected --expect "${text}")
endforeach()
# The container after a tenth of a second, the bidder after three tenths.
run("running examples/${HOST} against a slow loopback ad network" ${NETWORK} --write-key ${key}
  --container-delay 100 --bidder-delay 300 ${expected} --work ${dir}/runs -- ${dir}/${HOST})
message(STATUS "${output}")
