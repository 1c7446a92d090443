# A host that styles and taps the controls the ad views hand it (ControlsHost.cpp beside this file), built with
# what pkg-config gives and nothing included but installed headers, under -Wall -Wextra -Wpedantic -Werror, then run.
# A control a function of the headers gives but no installed header defines fails here as an incomplete type.
# Inputs: WORK_DIR, SOURCE_DIR, CXX_COMPILER and SANITIZE.
include(${CMAKE_CURRENT_LIST_DIR}/Common.cmake)
part_dir(controls-host)
build_cxx_host("building the host that styles the ad views' controls" ${CMAKE_CURRENT_LIST_DIR}/ControlsHost.cpp
  ${dir}/controls-host)
set(ENV{ORBELAN_SANDBOX} ${dir}/sandbox)
run("running the host that styles the ad views' controls" ${dir}/controls-host)
message(STATUS "${output}")
