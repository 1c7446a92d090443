# Installs the build tree BUILD_DIR into a fresh prefix under WORK_DIR, then builds and runs, outside the
# source tree, the consumer project SOURCE_DIR/examples/consumer through find_package(OrbelanUniversalSDK)
# and through the pkg-config file, a program that includes every installed header through the pkg-config
# file, and the example host program compiled with the installed headers as its only view of the kit.
# Inputs: BUILD_DIR, SOURCE_DIR, WORK_DIR, CXX_COMPILER, GENERATOR and SANITIZE (the build's sanitizers).
function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what} failed (${status}):\n${out}\n${err}")
  endif()
  set(output "${out}" PARENT_SCOPE)
endfunction()

# The example host serves its ad network with cpp-httplib, found before the search path below is replaced.
find_program(PKG_CONFIG pkg-config REQUIRED)
run("pkg-config of cpp-httplib" ${PKG_CONFIG} --cflags cpp-httplib)
string(STRIP "${output}" httplibflags)
separate_arguments(httplibflags UNIX_COMMAND "${httplibflags}")

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
run("install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

file(GLOB_RECURSE archives ${prefix}/*.a)
if(archives)
  message(FATAL_ERROR "internal libraries were installed: ${archives}")
endif()
file(GLOB_RECURSE headers RELATIVE ${prefix}/include/OrbelanUniversalSDK ${prefix}/include/OrbelanUniversalSDK/*.h)
if(NOT headers)
  message(FATAL_ERROR "no public header was installed")
endif()

set(flags "")
if(SANITIZE)
  set(flags "-fsanitize=${SANITIZE}")
endif()

# A CMake project, copied out of the tree so that nothing but the installed package can serve it.
file(COPY ${SOURCE_DIR}/examples/consumer/ DESTINATION ${WORK_DIR}/consumer)
run("configuring the consumer" ${CMAKE_COMMAND} -S ${WORK_DIR}/consumer -B ${WORK_DIR}/consumer-build
  -G ${GENERATOR} -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
  -DCMAKE_CXX_FLAGS=${flags} -DCMAKE_EXE_LINKER_FLAGS=${flags})
run("building the consumer" ${CMAKE_COMMAND} --build ${WORK_DIR}/consumer-build)
# The consumer starts the kit: its data lives in the work directory.
set(ENV{ORBELAN_SANDBOX} ${WORK_DIR}/sandbox)
run("running the consumer" ${WORK_DIR}/consumer-build/consumer)
message(STATUS "${output}")

# Every installed header on its own, compiled and linked with what pkg-config gives.
set(ENV{PKG_CONFIG_PATH} ${prefix}/lib/pkgconfig)
file(GLOB pcdirs ${prefix}/lib*/pkgconfig ${prefix}/lib/*/pkgconfig)
string(REPLACE ";" ":" pcpath "${pcdirs}")
set(ENV{PKG_CONFIG_PATH} "${pcpath}")
run("pkg-config" ${PKG_CONFIG} --cflags --libs OrbelanUniversalSDK)
string(STRIP "${output}" pcflags)
separate_arguments(pcflags UNIX_COMMAND "${pcflags}")
set(program "")
foreach(header IN LISTS headers)
  string(APPEND program "#include \"${header}\"\n")
endforeach()
string(APPEND program "int main() { return orbelan::sdkVersion().empty() ? 1 : 0; }\n")
file(WRITE ${WORK_DIR}/every-header.cpp "${program}")
string(REGEX MATCH "-L[^ ;]+" libflag "${pcflags}")
string(SUBSTRING "${libflag}" 2 -1 libdir)
separate_arguments(sanitize UNIX_COMMAND "${flags}")
# No language flag of its own: the pkg-config file must carry what the headers need.
run("compiling every installed header" ${CXX_COMPILER} ${sanitize} ${WORK_DIR}/every-header.cpp
  ${pcflags} -Wl,-rpath,${libdir} -o ${WORK_DIR}/every-header)
run("running the every-header program" ${WORK_DIR}/every-header)
# The consumer once more, built with nothing but what pkg-config gives.
run("compiling the consumer through pkg-config" ${CXX_COMPILER} ${sanitize} ${SOURCE_DIR}/examples/consumer/main.cpp
  ${pcflags} -Wl,-rpath,${libdir} -o ${WORK_DIR}/consumer-pkg-config)
run("running the consumer built through pkg-config" ${WORK_DIR}/consumer-pkg-config)

# The example host reaches the kit through its public headers only: an internal one would not be found here.
run("compiling the example host against the installed headers" ${CXX_COMPILER} -std=c++20 -fsyntax-only
  -I${prefix}/include/OrbelanUniversalSDK ${httplibflags} ${SOURCE_DIR}/examples/host/main.cpp)
