# The package test's first part, which the others need: installs the build tree BUILD_DIR into a fresh
# WORK_DIR/prefix, with the public headers and nothing internal.
# Inputs: BUILD_DIR, WORK_DIR.
cmake_minimum_required(VERSION 3.20)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/prefix
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "install failed (${status}):\n${out}\n${err}")
endif()

file(GLOB_RECURSE archives ${WORK_DIR}/prefix/*.a)
if(archives)
  message(FATAL_ERROR "internal libraries were installed: ${archives}")
endif()
file(GLOB_RECURSE headers ${WORK_DIR}/prefix/include/OrbelanUniversalSDK/*.h)
if(NOT headers)
  message(FATAL_ERROR "no public header was installed")
endif()
