# The example host program reaches the kit through its public headers only: compiled with the installed headers
# as its only view of the kit, an internal header would not be found.
# Inputs: WORK_DIR, SOURCE_DIR, CXX_COMPILER.
include(${CMAKE_CURRENT_LIST_DIR}/Common.cmake)
# It serves its ad network with cpp-httplib, found through the system's pkg-config files.
run("pkg-config of cpp-httplib" ${PKG_CONFIG} --cflags cpp-httplib)
string(STRIP "${output}" httplibflags)
separate_arguments(httplibflags UNIX_COMMAND "${httplibflags}")
run("compiling the example host against the installed headers" ${CXX_COMPILER} -std=c++20 -fsyntax-only
  -I${include_dir} ${httplibflags} ${SOURCE_DIR}/examples/host/main.cpp)
