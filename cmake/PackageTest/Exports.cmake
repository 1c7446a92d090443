# The installed library exports every function that the installed headers declare out of line, so that a host
# calling any of them links (CheckDeclaredExports.cmake).
# Inputs: WORK_DIR, CLANG (clang's C++ compiler).
include(${CMAKE_CURRENT_LIST_DIR}/Common.cmake)
file(GLOB_RECURSE library ${prefix}/libOrbelanUniversalSDK.so)
run("checking that the installed headers' functions are exported" ${CMAKE_COMMAND} -DINCLUDE_DIR=${include_dir}
  -DLIBRARY=${library} -DCLANG=${CLANG} -DWORK_DIR=${WORK_DIR}/exports
  -P ${CMAKE_CURRENT_LIST_DIR}/../CheckDeclaredExports.cmake)
message(STATUS "${output}")
