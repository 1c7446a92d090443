# What the parts of the package test share. The part Install.cmake installs the build into WORK_DIR/prefix, and
# the others, each a test of its own that needs it, read that prefix and work in a folder of their own beside it.
# Inputs of every part: WORK_DIR and the part's own (see each file's head).
cmake_minimum_required(VERSION 3.20)

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what} failed (${status}):\n${out}\n${err}")
  endif()
  set(output "${out}" PARENT_SCOPE)
endfunction()

set(prefix ${WORK_DIR}/prefix)
set(include_dir ${prefix}/include/OrbelanUniversalSDK)
if(NOT EXISTS ${include_dir})
  message(FATAL_ERROR "nothing is installed in ${prefix}: the install part runs first")
endif()

# The part's own folder, emptied, in variable dir.
macro(part_dir name)
  set(dir ${WORK_DIR}/${name})
  file(REMOVE_RECURSE ${dir})
  file(MAKE_DIRECTORY ${dir})
endmacro()

# The installed headers, below include_dir, sorted, in variable headers.
macro(installed_headers)
  file(GLOB_RECURSE headers RELATIVE ${include_dir} ${include_dir}/*.h)
  list(SORT headers)
endmacro()

# What pkg-config gives (ARGN: --cflags, --libs) for module, found in the installed prefix, in variable output.
find_program(PKG_CONFIG pkg-config REQUIRED)
function(pkg_config module)
  file(GLOB pcdirs ${prefix}/lib*/pkgconfig ${prefix}/lib/*/pkgconfig)
  string(REPLACE ";" ":" pcpath "${pcdirs}")
  set(ENV{PKG_CONFIG_PATH} "${pcpath}")
  run("pkg-config ${ARGN} ${module}" ${PKG_CONFIG} ${ARGN} ${module})
  string(STRIP "${output}" output)
  separate_arguments(output UNIX_COMMAND "${output}")
  set(output "${output}" PARENT_SCOPE)
endfunction()

# The build's sanitizers as flags, in variable sanitize.
set(sanitize "")
if(SANITIZE)
  set(sanitize "-fsanitize=${SANITIZE}")
endif()

# Builds the C++ host source into program with what pkg-config gives (module OrbelanUniversalSDK) and nothing else,
# under -Wall -Wextra -Wpedantic -Werror, with a run-time path to the installed library; what names the step.
function(build_cxx_host what source program)
  pkg_config(OrbelanUniversalSDK --cflags --libs)
  set(pcflags ${output})
  string(REGEX MATCH "-L[^ ;]+" libflag "${pcflags}")
  string(SUBSTRING "${libflag}" 2 -1 libdir)
  run("${what}" ${CXX_COMPILER} -Wall -Wextra -Wpedantic -Werror ${sanitize} ${source} ${pcflags} -Wl,-rpath,${libdir}
    -o ${program})
endfunction()

# The write key a host's source starts the kit with (which names the container the loopback ad network serves it), in
# variable key; what names the host in a failure.
function(write_key_of what source)
  string(REGEX MATCH "Orbelan::Config\\(\"([^\"]+)\"\\)" found "${source}")
  if(NOT found)
    message(FATAL_ERROR "${what} starts with no write key that this check can read")
  endif()
  set(key ${CMAKE_MATCH_1} PARENT_SCOPE)
endfunction()
