# Hosts built with nothing but what the installed package's pkg-config files give, then run. LANGUAGE CXX: a
# program that includes every installed header, and the consumer of examples/consumer (module
# OrbelanUniversalSDK). LANGUAGE C: orbelan.h as C99 with -pedantic-errors, and the smallest C host of
# examples/minimal-c (module OrbelanUniversalSDK-c); warnings are errors.
# Inputs: WORK_DIR, SOURCE_DIR, LANGUAGE, C_COMPILER, CXX_COMPILER, CXX_COMPILER_ID and SANITIZE.
include(${CMAKE_CURRENT_LIST_DIR}/Common.cmake)
set(warnings -Wall -Wextra -Werror)

if(LANGUAGE STREQUAL "CXX")
  part_dir(pkg-config-cxx)
  pkg_config(OrbelanUniversalSDK --cflags --libs)
  set(pcflags ${output})
  string(REGEX MATCH "-L[^ ;]+" libflag "${pcflags}")
  string(SUBSTRING "${libflag}" 2 -1 libdir)
  installed_headers()
  set(program "")
  foreach(header IN LISTS headers)
    string(APPEND program "#include \"${header}\"\n")
  endforeach()
  string(APPEND program "int main() { return orbelan::sdkVersion().empty() ? 1 : 0; }\n")
  file(WRITE ${dir}/every-header.cpp "${program}")
  # No language flag of its own: the pkg-config file must carry what the headers need.
  run("compiling every installed header" ${CXX_COMPILER} ${sanitize} ${dir}/every-header.cpp ${pcflags}
    -Wl,-rpath,${libdir} -o ${dir}/every-header)
  run("running the every-header program" ${dir}/every-header)
  run("compiling the consumer through pkg-config" ${CXX_COMPILER} ${sanitize} ${SOURCE_DIR}/examples/consumer/main.cpp
    ${pcflags} -Wl,-rpath,${libdir} -o ${dir}/consumer)
  set(ENV{ORBELAN_SANDBOX} ${dir}/sandbox)
  run("running the consumer built through pkg-config" ${dir}/consumer)
elseif(LANGUAGE STREQUAL "C")
  part_dir(pkg-config-c)
  pkg_config(OrbelanUniversalSDK-c --cflags)
  set(pccflags ${output})
  pkg_config(OrbelanUniversalSDK-c --libs)
  set(pclibs ${output})
  string(REGEX MATCH "-L[^ ;]+" libflag "${pclibs}")
  string(SUBSTRING "${libflag}" 2 -1 libdir)
  file(WRITE ${dir}/c-header.c "#include \"orbelan.h\"\n")
  run("compiling orbelan.h as C99" ${C_COMPILER} -std=c99 -pedantic-errors ${warnings} -fsyntax-only ${pccflags}
    ${dir}/c-header.c)
  # Under clang's sanitizers the C++ driver links, to bring the C++ half of their runtimes that the kit's objects
  # call.
  set(c_linker ${C_COMPILER})
  if(SANITIZE AND NOT CXX_COMPILER_ID STREQUAL "GNU")
    set(c_linker ${CXX_COMPILER})
  endif()
  run("compiling the C host through pkg-config" ${C_COMPILER} -std=c99 -pedantic-errors ${warnings} ${sanitize}
    ${pccflags} -c ${SOURCE_DIR}/examples/minimal-c/main.c -o ${dir}/minimal-c.o)
  run("linking the C host through pkg-config" ${c_linker} ${sanitize} ${dir}/minimal-c.o ${pclibs}
    -Wl,-rpath,${libdir} -o ${dir}/minimal-c)
  set(ENV{ORBELAN_ENDPOINT_HOST_OVERRIDE} http://127.0.0.1:9)
  set(ENV{ORBELAN_SANDBOX} ${dir}/sandbox)
  run("running the C host built through pkg-config" ${dir}/minimal-c)
else()
  message(FATAL_ERROR "LANGUAGE is C or CXX, not \"${LANGUAGE}\"")
endif()
