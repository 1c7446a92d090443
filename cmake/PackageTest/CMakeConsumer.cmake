# A CMake project, copied out of the source tree so that nothing but the installed package can serve it, finds
# the package with find_package(OrbelanUniversalSDK), builds against it and runs.
# Inputs: WORK_DIR, SOURCE_DIR, GENERATOR, CXX_COMPILER and SANITIZE (the build's sanitizers).
include(${CMAKE_CURRENT_LIST_DIR}/Common.cmake)
part_dir(cmake-consumer)
file(COPY ${SOURCE_DIR}/examples/consumer/ DESTINATION ${dir}/source)
run("configuring the consumer" ${CMAKE_COMMAND} -S ${dir}/source -B ${dir}/build -G ${GENERATOR}
  -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DCMAKE_CXX_FLAGS=${sanitize}
  -DCMAKE_EXE_LINKER_FLAGS=${sanitize})
run("building the consumer" ${CMAKE_COMMAND} --build ${dir}/build)
# The consumer starts the kit: its data lives in the part's folder.
set(ENV{ORBELAN_SANDBOX} ${dir}/sandbox)
run("running the consumer" ${dir}/build/consumer)
message(STATUS "${output}")
