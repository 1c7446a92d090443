# Installs the build tree BUILD_DIR into a fresh prefix under WORK_DIR, then builds and runs, outside the
# source tree, the consumer project SOURCE_DIR/examples/consumer through find_package(OrbelanUniversalSDK)
# and through the pkg-config file, a program that includes every installed header through the pkg-config
# file, the C host SOURCE_DIR/examples/minimal-c through the C module of pkg-config with -Werror, and the
# example host program compiled with the installed headers as its only view of the kit. Every installed
# header must also compile alone, as a host that includes only it, quiet with gcc and clang under -Wall -Wextra
# -Wpedantic -Werror;
# orbelan.h as C99 with -pedantic-errors too, and stop a C89 compiler with one error, as each C++ header stops a
# C++17 compiler. The library must export every function that the installed headers declare out of line
# (CheckDeclaredExports.cmake).
# Inputs: BUILD_DIR, SOURCE_DIR, WORK_DIR, C_COMPILER, CXX_COMPILER, CXX_COMPILER_ID, GENERATOR and SANITIZE
# (the build's sanitizers).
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

# Every function the installed headers declare out of line is exported, so that a host calling it links.
if(CXX_COMPILER_ID STREQUAL "Clang")
  set(clang ${CXX_COMPILER})
else()
  find_program(clang NAMES clang++-14 clang++ REQUIRED)
endif()
file(GLOB_RECURSE library ${prefix}/libOrbelanUniversalSDK.so)
run("checking that the installed headers' functions are exported" ${CMAKE_COMMAND}
  -DINCLUDE_DIR=${prefix}/include/OrbelanUniversalSDK -DLIBRARY=${library} -DCLANG=${clang}
  -DWORK_DIR=${WORK_DIR}/declarations -P ${CMAKE_CURRENT_LIST_DIR}/CheckDeclaredExports.cmake)
message(STATUS "${output}")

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

# Every installed header together, compiled and linked with what pkg-config gives.
set(ENV{PKG_CONFIG_PATH} ${prefix}/lib/pkgconfig)
file(GLOB pcdirs ${prefix}/lib*/pkgconfig ${prefix}/lib/*/pkgconfig)
string(REPLACE ";" ":" pcpath "${pcdirs}")
set(ENV{PKG_CONFIG_PATH} "${pcpath}")
run("pkg-config" ${PKG_CONFIG} --cflags --libs OrbelanUniversalSDK)
string(STRIP "${output}" pcflags)
separate_arguments(pcflags UNIX_COMMAND "${pcflags}")
run("pkg-config" ${PKG_CONFIG} --cflags OrbelanUniversalSDK)
string(STRIP "${output}" pccxxflags)
run("pkg-config for C" ${PKG_CONFIG} --cflags OrbelanUniversalSDK-c)
string(STRIP "${output}" pccflags)
separate_arguments(pccflags UNIX_COMMAND "${pccflags}")
run("pkg-config for C" ${PKG_CONFIG} --libs OrbelanUniversalSDK-c)
string(STRIP "${output}" pclibs)
separate_arguments(pclibs UNIX_COMMAND "${pclibs}")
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

# Each installed header alone, as pkg-config's -I shows it to a host, with gcc and with clang: syntax only, pedantic
# warnings too, as errors, as many headers at once as there are cores. The standard headers they include are parsed
# once per compiler, into a precompiled header, so each header costs only its own text and the kit's headers it
# includes.
set(std_headers "")
foreach(header IN LISTS headers)
  file(STRINGS ${prefix}/include/OrbelanUniversalSDK/${header} lines REGEX "^#include <[^/>]+>")
  list(APPEND std_headers ${lines})
endforeach()
list(REMOVE_DUPLICATES std_headers)
list(SORT std_headers)
string(REPLACE ";" "\n" std_headers "${std_headers}")
set(warnings -Wall -Wextra -Werror)
set(header_warnings -Wall -Wextra -Wpedantic -Werror)
string(REPLACE ";" " " header_warnings_text "${header_warnings}")
if(CXX_COMPILER_ID STREQUAL "GNU")
  set(gxx ${CXX_COMPILER})
else()
  find_program(gxx NAMES g++ REQUIRED)
endif()
separate_arguments(cxxflags UNIX_COMMAND "${pccxxflags}")
set(checks "")
foreach(compiler gcc clang)
  if(compiler STREQUAL "gcc")
    set(cxx ${gxx})
    set(pch std.h.gch)
  else()
    set(cxx ${clang})
    set(pch std.h.pch)
  endif()
  # Apart, as each compiler finds its own precompiled header beside std.h.
  set(dir ${WORK_DIR}/headers-${compiler})
  file(WRITE ${dir}/std.h "${std_headers}\n")
  run("precompiling the standard headers for ${compiler}" ${cxx} ${cxxflags} ${header_warnings} -x c++-header
    ${dir}/std.h -o ${dir}/${pch})
  string(APPEND checks "printf '#include \"%s\"\\n' \"$1\" | \
  ${cxx} ${pccxxflags} -include ${dir}/std.h -Winvalid-pch ${header_warnings_text} -fsyntax-only -x c++ - \
  || { echo \"^ $1 does not compile alone without warnings under ${compiler}\"; status=1; }\n")
endforeach()
string(REPLACE ";" "\n" header_list "${headers}")
file(WRITE ${WORK_DIR}/headers.txt "${header_list}\n")
file(WRITE ${WORK_DIR}/check-header.sh "status=0\n${checks}exit $status\n")
cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)
run("compiling each installed header alone with gcc and clang, -Wall -Wextra -Wpedantic -Werror" xargs -P ${cores}
  -n 1 sh ${WORK_DIR}/check-header.sh INPUT_FILE ${WORK_DIR}/headers.txt)
# The C interface as C99, strictly.
file(WRITE ${WORK_DIR}/c-header.c "#include \"orbelan.h\"\n")
run("compiling orbelan.h as C99" ${C_COMPILER} -std=c99 -pedantic-errors ${warnings} -fsyntax-only ${pccflags}
  ${WORK_DIR}/c-header.c)
# An older C is stopped by the header with one error that names what it needs, not one for each bool.
file(WRITE ${WORK_DIR}/c89-host.c "#include \"orbelan.h\"\nint main(void) { return 0; }\n")
execute_process(COMMAND ${C_COMPILER} -std=c89 -pedantic-errors -fsyntax-only ${pccflags} ${WORK_DIR}/c89-host.c
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(REGEX MATCHALL "error:" errors "${err}")
list(LENGTH errors errors)
if(status EQUAL 0 OR NOT errors EQUAL 1 OR NOT err MATCHES "orbelan.h needs C99 or later")
  message(FATAL_ERROR "orbelan.h under C89 must fail with its one error, not:\n${out}${err}")
endif()

# So is an older C++, by whichever C++ header a host includes first: one error that names C++20, not the errors of
# the C++20 code deep inside the headers.
set(cxx_headers ${headers})
list(REMOVE_ITEM cxx_headers orbelan.h)
string(REPLACE ";" "\n" cxx_header_list "${cxx_headers}")
file(WRITE ${WORK_DIR}/cxx-headers.txt "${cxx_header_list}\n")
file(WRITE ${WORK_DIR}/check-cxx17.sh "out=$(printf '#include \"%s\"\\n' \"$1\" | \
  ${CXX_COMPILER} -std=c++17 -fsyntax-only -I${prefix}/include/OrbelanUniversalSDK -x c++ - 2>&1)
if [ \"$(printf '%s\\n' \"$out\" | grep -c 'error:')\" != 1 ] || ! printf '%s' \"$out\" | grep -q 'need C++20'; then
  printf '%s\\n^ %s under C++17 must stop at one error that names C++20\\n' \"$out\" \"$1\"; exit 1
fi\n")
run("compiling each installed C++ header alone as C++17" xargs -P ${cores} -n 1 sh ${WORK_DIR}/check-cxx17.sh
  INPUT_FILE ${WORK_DIR}/cxx-headers.txt)

# The smallest C host, compiled with nothing but what the C module of pkg-config gives, warnings as errors. Under
# clang's sanitizers the C++ driver links, to bring the C++ half of their runtimes that the kit's objects call.
set(c_linker ${C_COMPILER})
if(SANITIZE AND NOT CXX_COMPILER_ID STREQUAL "GNU")
  set(c_linker ${CXX_COMPILER})
endif()
run("compiling the C host through pkg-config" ${C_COMPILER} -std=c99 -pedantic-errors ${warnings} ${sanitize}
  ${pccflags} -c ${SOURCE_DIR}/examples/minimal-c/main.c -o ${WORK_DIR}/minimal-c.o)
string(REGEX MATCH "-L[^ ;]+" clibflag "${pclibs}")
string(SUBSTRING "${clibflag}" 2 -1 clibdir)
run("linking the C host through pkg-config" ${c_linker} ${sanitize} ${WORK_DIR}/minimal-c.o ${pclibs}
  -Wl,-rpath,${clibdir} -o ${WORK_DIR}/minimal-c)
set(ENV{ORBELAN_ENDPOINT_HOST_OVERRIDE} http://127.0.0.1:9)
run("running the C host built through pkg-config" ${WORK_DIR}/minimal-c)
unset(ENV{ORBELAN_ENDPOINT_HOST_OVERRIDE})

# The example host reaches the kit through its public headers only: an internal one would not be found here.
run("compiling the example host against the installed headers" ${CXX_COMPILER} -std=c++20 -fsyntax-only
  -I${prefix}/include/OrbelanUniversalSDK ${httplibflags} ${SOURCE_DIR}/examples/host/main.cpp)
