# The package test: the build installed into a prefix of its own, then checked from outside as hosts see it. Each
# part is a test of its own with its own time-out, so that ctest runs them side by side and a failure names its
# part; the install is their fixture (ctest runs it first, and on its own before any part it selects):
#   InstalledPackage.Installs                      the install, nothing internal in it;
#   InstalledPackage.ExportsEveryDeclaredFunction  the library exports what the headers declare out of line;
#   InstalledPackage.HostCanCallEveryFunction      no function offered takes or gives a class no header defines;
#   InstalledPackage.CMakeConsumer                 examples/consumer through find_package, built and run;
#   InstalledPackage.PkgConfigHost.CXX / .C        hosts built with what pkg-config gives, and run;
#   InstalledPackage.ExampleHostSeesOnlyPublicHeaders
#   InstalledPackage.ReadmeHostRuns                the host README.md shows, as it stands there, built and run
#                                                  against an ad network whose answers take their time;
#   InstalledPackage.NativeHostRuns / .VideoHostRuns  examples/minimal-native and minimal-video, built and run
#                                                  against that network: each must get its ad;
#   InstalledPackage.ControlsHostRuns              a host that styles and taps the ad views' buttons and spinner;
#   InstalledPackage.EachHeaderCompilesAlone.IofN  each header alone under gcc, in N shares;
#   InstalledPackage.HeadersCompileTogether        all headers together under clang;
#   InstalledPackage.OlderStandardsStopAtOneError  orbelan.h under C89, the C++ headers under C++17.
set(ORBELAN_HEADERS_ALONE_SHARES 12)

# A part that needs the install: its name, then the arguments of the cmake that runs it. Each takes well under a
# third of its time-out on two busy cores beside another test; alone on two cores, a twentieth.
function(orbelan_package_test_part name)
  add_test(NAME InstalledPackage.${name} COMMAND ${CMAKE_COMMAND} ${ARGN})
  set_tests_properties(InstalledPackage.${name} PROPERTIES FIXTURES_REQUIRED InstalledPackage TIMEOUT 300)
endfunction()

function(orbelan_add_package_tests)
  set(work ${CMAKE_BINARY_DIR}/package-test)
  set(here ${CMAKE_CURRENT_FUNCTION_LIST_DIR})
  # The ad network on 127.0.0.1, with answers that take their time, that hosts are run against.
  add_executable(package_loopback_ad_network ${here}/LoopbackAdNetwork.cpp)
  target_link_libraries(package_loopback_ad_network PRIVATE orbelan::testing Threads::Threads)
  # Each header alone under gcc, whose compiler starts quicker than clang's; together and the exports under clang.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set(gxx ${CMAKE_CXX_COMPILER})
  else()
    find_program(ORBELAN_GXX NAMES g++)
    set(gxx ${ORBELAN_GXX})
  endif()
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    set(clang ${CMAKE_CXX_COMPILER})
  else()
    find_program(ORBELAN_CLANGXX NAMES clang++-14 clang++)
    set(clang ${ORBELAN_CLANGXX})
  endif()
  set(build -DWORK_DIR=${work} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DC_COMPILER=${CMAKE_C_COMPILER}
    -DCXX_COMPILER=${CMAKE_CXX_COMPILER} -DCXX_COMPILER_ID=${CMAKE_CXX_COMPILER_ID} -DSANITIZE=${ORBELAN_SANITIZE})

  add_test(NAME InstalledPackage.Installs
    COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR} -DWORK_DIR=${work} -P ${here}/Install.cmake)
  set_tests_properties(InstalledPackage.Installs PROPERTIES FIXTURES_SETUP InstalledPackage TIMEOUT 60)

  orbelan_package_test_part(ExportsEveryDeclaredFunction -DWORK_DIR=${work} -DCLANG=${clang} -P ${here}/Exports.cmake)
  orbelan_package_test_part(HostCanCallEveryFunction -DINCLUDE_DIR=${work}/prefix/include/OrbelanUniversalSDK
    -DCLANG=${clang} -DWORK_DIR=${work}/callable -P ${here}/CheckCallable.cmake)
  orbelan_package_test_part(CMakeConsumer ${build} -DGENERATOR=${CMAKE_GENERATOR} -P ${here}/CMakeConsumer.cmake)
  foreach(language CXX C)
    orbelan_package_test_part(PkgConfigHost.${language} ${build} -DLANGUAGE=${language} -P ${here}/PkgConfigHosts.cmake)
  endforeach()
  orbelan_package_test_part(ExampleHostSeesOnlyPublicHeaders ${build} -P ${here}/ExampleHost.cmake)
  orbelan_package_test_part(ReadmeHostRuns ${build} -DNETWORK=$<TARGET_FILE:package_loopback_ad_network>
    -P ${here}/ReadmeHost.cmake)
  # Each host's name, folder and the texts it must print, which it does once it has its ad.
  foreach(host "NativeHostRuns|minimal-native|native ad: \"Loopback native ad\", main image http://127.0.0.1"
      "VideoHostRuns|minimal-video|vast: version 4.0, 1 ad(s)|tracker fired IMPRESSIONS")
    string(REPLACE "|" ";" host "${host}")
    list(POP_FRONT host name folder)
    string(REPLACE ";" "|" expected "${host}")
    orbelan_package_test_part(${name} ${build} -DNETWORK=$<TARGET_FILE:package_loopback_ad_network> -DHOST=${folder}
      "-DEXPECT=${expected}" -P ${here}/AdHost.cmake)
  endforeach()
  orbelan_package_test_part(ControlsHostRuns ${build} -P ${here}/ControlsHost.cmake)
  foreach(share RANGE 1 ${ORBELAN_HEADERS_ALONE_SHARES})
    set(of ${share}/${ORBELAN_HEADERS_ALONE_SHARES})
    orbelan_package_test_part(EachHeaderCompilesAlone.${share}of${ORBELAN_HEADERS_ALONE_SHARES}
      -DINCLUDE_DIR=${work}/prefix/include/OrbelanUniversalSDK -DCXX=${gxx} -DPART=${of}
      -DWORK_DIR=${work}/headers-alone-${share} -P ${here}/../CheckHeadersAlone.cmake)
  endforeach()
  orbelan_package_test_part(HeadersCompileTogether -DWORK_DIR=${work} -DCXX=${clang} -P ${here}/HeadersTogether.cmake)
  orbelan_package_test_part(OlderStandardsStopAtOneError ${build} -DGXX=${gxx} -DCLANG=${clang} -P ${here}/OlderStandards.cmake)

  # The check that a host can call what the headers offer must report the functions that take or give a class the
  # headers only declare, wherever the type names it (by pointer, in template arguments, in a std::function's
  # signature, behind an alias), and nothing that a host may call or never reaches. The count comes first, so that a
  # line too many fails too.
  add_test(NAME CallableCheck.ReportsWhatTakesOrGivesAClassNoHeaderDefines
    COMMAND ${CMAKE_COMMAND} -DINCLUDE_DIR=${here}/Uncallable -DCLANG=${clang}
      -DWORK_DIR=${CMAKE_BINARY_DIR}/callable-check -P ${here}/CheckCallable.cmake)
  set(uncallable
    "orbelan::Offered::action: std::optional<Action> (orbelan::platform::Control only declared)"
    "orbelan::Offered::completion: Completion<int> (orbelan::Internal only declared)"
    "orbelan::Offered::constPointer: const orbelan::Internal * (orbelan::Internal only declared)"
    "orbelan::Offered::give: orbelan::Internal (orbelan::Internal only declared)"
    "orbelan::Offered::handle: orbelan::InternalHandle (orbelan::Internal only declared)"
    "orbelan::Offered::handler: std::function<void (std::unique_ptr<Internal>)> (orbelan::Internal only declared)"
    "orbelan::Offered::nested: std::vector<std::map<int, std::shared_ptr<Internal>>> (orbelan::Internal only declared)"
    "orbelan::Offered::optional: std::optional<Internal> (orbelan::Internal only declared)"
    "orbelan::Offered::pointer: orbelan::Internal * (orbelan::Internal only declared)"
    "orbelan::Offered::shared: const std::shared_ptr<platform::Control> & (orbelan::platform::Control only declared)"
    "orbelan::Offered::shared: std::shared_ptr<platform::Control> (orbelan::platform::Control only declared)"
    "orbelan::Offered::take: const orbelan::Internal & (orbelan::Internal only declared)"
    "orbelan::Offered::undefinedTemplate: Whole<Undefined<int>> (orbelan::Undefined only declared)")
  list(LENGTH uncallable count)
  # CMake wraps the heading of a failure's message; the listed lines, indented, stay whole.
  set(heading "${count} functions that the headers offer a host take or give what it cannot make:")
  string(REPLACE " " "[ \n]+" report "${heading}")
  string(PREPEND report "[ \n]")
  foreach(line IN LISTS uncallable)
    string(REGEX REPLACE "([][()*+?.^$|])" "\\\\\\1" line "${line}")
    string(APPEND report "[ \n]+${line}")
  endforeach()
  set_tests_properties(CallableCheck.ReportsWhatTakesOrGivesAClassNoHeaderDefines PROPERTIES TIMEOUT 60
    PASS_REGULAR_EXPRESSION "${report}\n")

  # The check of each header alone must report one that uses a standard header it does not include, which
  # compiles wherever something else included that first.
  add_test(NAME HeadersAloneCheck.ReportsAMissingStandardInclude
    COMMAND ${CMAKE_COMMAND} -DINCLUDE_DIR=${CMAKE_SOURCE_DIR}/cmake/HeadersAlone -DCXX=${gxx}
      -DWORK_DIR=${CMAKE_BINARY_DIR}/headers-alone-check -P ${here}/../CheckHeadersAlone.cmake)
  set_tests_properties(HeadersAloneCheck.ReportsAMissingStandardInclude PROPERTIES TIMEOUT 60 PASS_REGULAR_EXPRESSION
    "Label.h:10:[0-9]+: error: [^\n]*string.*1 of the 2 headers do not compile alone [^:]*:[ \n]+Label.h\n")
endfunction()
