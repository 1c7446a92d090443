# An older language stops a host at one error that names what the headers need, not with the errors of the code
# deep inside them: orbelan.h under C89, and each C++ header under C++17, alone (with GXX, as many at once as the
# run has cores) and all together (with CLANG), where the header a host includes first stops it.
# Inputs: WORK_DIR, C_COMPILER, GXX, CLANG.
include(${CMAKE_CURRENT_LIST_DIR}/Common.cmake)
part_dir(older-standards)

# What is wrong with a compile that ended with status and said out, where one error matching the regex need was
# due (empty when nothing is), in variable wrong.
function(one_error status out need what)
  string(STRIP "${status}" status)
  string(REGEX MATCHALL "error:" errors "${out}")
  list(LENGTH errors errors)
  set(wrong "" PARENT_SCOPE)
  if(status EQUAL 0 OR NOT errors EQUAL 1 OR NOT out MATCHES "${need}")
    set(wrong "${out}^ ${what} must stop at one error that names what it needs\n" PARENT_SCOPE)
  endif()
endfunction()

file(WRITE ${dir}/c89-host.c "#include \"orbelan.h\"\nint main(void) { return 0; }\n")
execute_process(COMMAND ${C_COMPILER} -std=c89 -pedantic-errors -fsyntax-only -I${include_dir} ${dir}/c89-host.c
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
one_error("${status}" "${out}" "orbelan.h needs C99 or later" "orbelan.h under C89")
set(failures "${wrong}")

installed_headers()
list(REMOVE_ITEM headers orbelan.h)
# A shell and the compiler for each header's host file, which leave the compiler's words and its exit status
# beside it.
set(units "")
foreach(header IN LISTS headers)
  string(MAKE_C_IDENTIFIER "${header}" name)
  file(WRITE ${dir}/cxx17/${name}.cpp "#include \"${header}\"\n")
  list(APPEND units ${dir}/cxx17/${name}.cpp)
endforeach()
string(REPLACE ";" "\n" unit_list "${units}")
file(WRITE ${dir}/cxx17-units.txt "${unit_list}\n")
file(WRITE ${dir}/cxx17.sh "${GXX} -std=c++17 -fsyntax-only -I${include_dir} \"$1\" >\"$1.out\" 2>&1\necho $? >\"$1.status\"\n")
execute_process(COMMAND nproc OUTPUT_VARIABLE cores OUTPUT_STRIP_TRAILING_WHITESPACE)
run("compiling each installed C++ header alone as C++17 with ${GXX}" xargs -P ${cores} -n 1 sh ${dir}/cxx17.sh
  INPUT_FILE ${dir}/cxx17-units.txt)
foreach(header IN LISTS headers)
  string(MAKE_C_IDENTIFIER "${header}" name)
  file(READ ${dir}/cxx17/${name}.cpp.status status)
  file(READ ${dir}/cxx17/${name}.cpp.out out)
  one_error("${status}" "${out}" "need C\\+\\+20" "${header} alone under C++17 with ${GXX}")
  string(APPEND failures "${wrong}")
endforeach()

set(unit "")
foreach(header IN LISTS headers)
  string(APPEND unit "#include \"${header}\"\n")
endforeach()
file(WRITE ${dir}/cxx17-host.cpp "${unit}int main() { return 0; }\n")
execute_process(COMMAND ${CLANG} -std=c++17 -fsyntax-only -I${include_dir} ${dir}/cxx17-host.cpp
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
one_error("${status}" "${out}" "need C\\+\\+20" "every C++ header together under C++17 with ${CLANG}")
string(APPEND failures "${wrong}")
if(failures)
  message("${failures}")
  message(FATAL_ERROR "an older standard is not stopped at one error")
endif()
