# Fails unless every header under INCLUDE_DIR compiles alone, as the whole of a host file that includes only it,
# quiet under -Wall -Wextra -Wpedantic -Werror as C++20 with the C++ compiler CXX: syntax only, as many headers at
# once as the run has cores. Nothing is included ahead of a header, so one that uses what a standard header
# declares without including it fails here.
# PART i/N checks the i-th of N shares of the headers (every N-th, in sorted order), so that the shares can run
# as tests of their own.
# Run as: cmake -DINCLUDE_DIR=... -DCXX=g++ -DWORK_DIR=... [-DPART=1/4] -P CheckHeadersAlone.cmake
cmake_minimum_required(VERSION 3.20)
set(flags -std=c++20 -Wall -Wextra -Wpedantic -Werror)

file(GLOB_RECURSE headers RELATIVE ${INCLUDE_DIR} ${INCLUDE_DIR}/*.h)
if(NOT headers)
  message(FATAL_ERROR "no header under ${INCLUDE_DIR}")
endif()
list(SORT headers)
if(PART)
  string(REPLACE "/" ";" part "${PART}")
  list(GET part 0 share)
  list(GET part 1 shares)
  set(chosen "")
  set(index 0)
  foreach(header IN LISTS headers)
    math(EXPR place "${index} % ${shares} + 1")
    if(place EQUAL share)
      list(APPEND chosen ${header})
    endif()
    math(EXPR index "${index} + 1")
  endforeach()
  set(headers ${chosen})
endif()
list(LENGTH headers count)

# One shell per header: a failure prints the compiler's words and the header's name in one write, so that those
# of headers checked at once do not interleave, and the others go on.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
string(REPLACE ";" "\n" header_list "${headers}")
file(WRITE ${WORK_DIR}/headers.txt "${header_list}\n")
string(REPLACE ";" " " flags_text "${flags}")
file(WRITE ${WORK_DIR}/check-header.sh "out=$(printf '#include \"%s\"\\n' \"$1\" | \
  ${CXX} ${flags_text} -I${INCLUDE_DIR} -fsyntax-only -x c++ - 2>&1) || printf '%s\\n^ %s does not compile alone\\n' \"$out\" \"$1\"
")
execute_process(COMMAND nproc OUTPUT_VARIABLE cores OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND xargs -P ${cores} -n 1 sh ${WORK_DIR}/check-header.sh INPUT_FILE ${WORK_DIR}/headers.txt
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the header check could not run (${status}):\n${out}${err}")
endif()
string(REGEX MATCHALL "\\^ [^\n]+ does not compile alone" failed "${out}")
if(failed)
  list(LENGTH failed failures)
  string(REGEX REPLACE "\\^ ([^\n;]+) does not compile alone" "  \\1" failed "${failed}")
  string(REPLACE ";" "\n" failed "${failed}")
  # The compiler's words as they came; the summary below is wrapped as CMake wraps an error.
  message("${out}")
  message(FATAL_ERROR "${failures} of the ${count} headers do not compile alone (${CXX} ${flags_text}):\n${failed}")
endif()
message(STATUS "${count} headers compile alone (${CXX} ${flags_text})")
