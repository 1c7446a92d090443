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
