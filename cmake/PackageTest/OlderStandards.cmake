# An older language stops a host at one error that names what the headers need, not with the errors of the code
# deep inside them: orbelan.h under C89, and each C++ header under C++17, alone (with GXX, as many at once as the
# run has cores) and all together (with CLANG), where the header a host includes first stops it.
# Inputs: WORK_DIR, C_COMPILER, GXX, CLANG.
include(${CMAKE_CURRENT_LIST_DIR}/Common.cmake)
part_dir(older-standards)

# Fails unless the compiler output out, of a compile that failed (status), holds exactly one error matching need.
function(expect_one_error status out need what)
  string(REGEX MATCHALL "error:" errors "${out}")
  list(LENGTH errors errors)
  if(status EQUAL 0 OR NOT errors EQUAL 1 OR NOT out MATCHES "${need}")
    message(FATAL_ERROR "${what} must stop at its one error that says \"${need}\", not:\n${out}")
  endif()
endfunction()

file(WRITE ${dir}/c89-host.c "#include \"orbelan.h\"\nint main(void) { return 0; }\n")
execute_process(COMMAND ${C_COMPILER} -std=c89 -pedantic-errors -fsyntax-only -I${include_dir} ${dir}/c89-host.c
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
expect_one_error("${status}" "${out}" "orbelan.h needs C99 or later" "orbelan.h under C89")

installed_headers()
list(REMOVE_ITEM headers orbelan.h)
string(REPLACE ";" "\n" header_list "${headers}")
file(WRITE ${dir}/cxx-headers.txt "${header_list}\n")
file(WRITE ${dir}/check-cxx17.sh "out=$(printf '#include \"%s\"\\n' \"$1\" | \
  ${GXX} -std=c++17 -fsyntax-only -I${include_dir} -x c++ - 2>&1)
if [ \"$(printf '%s\\n' \"$out\" | grep -c 'error:')\" != 1 ] || ! printf '%s' \"$out\" | grep -q 'need C++20'; then
  printf '%s\\n^ %s under C++17 must stop at one error that names C++20\\n' \"$out\" \"$1\"; exit 1
fi\n")
execute_process(COMMAND nproc OUTPUT_VARIABLE cores OUTPUT_STRIP_TRAILING_WHITESPACE)
run("compiling each installed C++ header alone as C++17 with ${GXX}" xargs -P ${cores} -n 1 sh
  ${dir}/check-cxx17.sh INPUT_FILE ${dir}/cxx-headers.txt)

set(unit "")
foreach(header IN LISTS headers)
  string(APPEND unit "#include \"${header}\"\n")
endforeach()
file(WRITE ${dir}/cxx17-host.cpp "${unit}int main() { return 0; }\n")
execute_process(COMMAND ${CLANG} -std=c++17 -fsyntax-only -I${include_dir} ${dir}/cxx17-host.cpp
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
expect_one_error("${status}" "${out}" "need C\\+\\+20" "every C++ header together under C++17 with ${CLANG}")
