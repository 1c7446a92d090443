# Fails when a lower layer includes a header of a layer above it: the arrows run from platform/ up to the
# entry, and a lower folder that must call up holds a small interface that the higher one registers.
# Each rule names a folder and the headers its sources and headers may not include.
# Run as: cmake -DSOURCE_DIR=path/to/source -P CheckLayering.cmake
set(above_core "orbelan/(Models|Networking|Storage|Analytics|VAST|Ads)/|orbelan/(Orbelan|Settings|Environment)\\.h|orbelan\\.h")
set(rules
  # The platform stand-ins know nothing of the kit.
  "platform|orbelan/|orbelan\\.h"
  "src/orbelan/Core|${above_core}"
  # The models describe data; the services that fill and send them sit above.
  "src/orbelan/Models|orbelan/(Networking|Storage|Analytics|VAST|Ads)/|orbelan/(Orbelan|Settings|Environment)\\.h|orbelan\\.h"
  # The ad network reaches the analytics engine and the metric collector only through the hooks they register.
  "src/orbelan/Networking|orbelan/(Storage|Analytics|VAST)/|orbelan/Orbelan\\.h|orbelan\\.h"
)
set(count 0)
set(broken "")
foreach(rule IN LISTS rules)
  string(FIND "${rule}" "|" bar)
  string(SUBSTRING "${rule}" 0 ${bar} folder)
  math(EXPR from "${bar} + 1")
  string(SUBSTRING "${rule}" ${from} -1 forbidden)
  file(GLOB_RECURSE files ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp)
  if(NOT files)
    message(FATAL_ERROR "no sources under ${folder}: the rule no longer names a folder")
  endif()
  foreach(file IN LISTS files)
    file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[^\"<]*[\"<]([^\">]*)[\">].*$" "\\1" header "${line}")
      math(EXPR count "${count} + 1")
      if(header MATCHES "^(${forbidden})")
        file(RELATIVE_PATH where ${SOURCE_DIR} ${file})
        string(APPEND broken "  ${where} includes ${header}\n")
      endif()
    endforeach()
  endforeach()
endforeach()
if(broken)
  message(FATAL_ERROR "includes against the layering:\n${broken}")
endif()
message(STATUS "${count} includes checked, none against the layering")
