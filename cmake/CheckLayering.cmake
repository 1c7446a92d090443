# Fails when a lower layer includes a header of a layer above it: the arrows run from platform/ up to the
# entry, and a lower folder that must call up holds a small interface that the higher one registers.
# Each rule holds, apart by spaces: the folders it covers, the headers their sources and headers may not
# include and, optionally, the headers among those that they may include all the same (each a regex).
# Run as: cmake -DSOURCE_DIR=path/to/source -P CheckLayering.cmake
set(above_core "orbelan/(Models|Networking|Storage|Analytics|VAST|Ads)/|orbelan/(Orbelan|Settings|Environment)\\.h|orbelan\\.h")
# The ad views sit above everything but the entry; their value types (sizes, types, indexing values) are
# the one part of Ads/ that lower folders may name.
set(ad_values "orbelan/Ads/(AdSize|AdType)\\.h|orbelan/Ads/Indexing/(TimeCode|VideoIndexingData)\\.h")
# The OS's basic services know nothing of the views, the web view or the player built on them.
set(platform_views "platform/(ui|web|media)/")
set(rules
  # The platform stand-ins know nothing of the kit.
  "platform orbelan/|orbelan\\.h"
  "platform/(device|dispatch|foundation|json|net|system|text|thread|time|xml) ${platform_views}"
  # Views know nothing of the web view or the player shown in them.
  "platform/ui platform/(web|media)/"
  "src/orbelan/Core ${above_core}"
  # The models describe data; the services that fill and send them sit above.
  "src/orbelan/Models orbelan/(Networking|Storage|Analytics|VAST|Ads)/|orbelan/(Orbelan|Settings|Environment)\\.h|orbelan\\.h"
  # The ad network reaches the analytics engine and the metric collector only through the hooks they register.
  "src/orbelan/Networking orbelan/(Storage|Analytics|VAST|Ads)/|orbelan/Orbelan\\.h|orbelan\\.h ${ad_values}"
  "src/orbelan/(Utils|VAST|Storage|Analytics) orbelan/Ads/|orbelan/Orbelan\\.h|orbelan\\.h ${ad_values}"
)
file(GLOB_RECURSE candidates ${SOURCE_DIR}/platform/*.h ${SOURCE_DIR}/platform/*.cpp ${SOURCE_DIR}/src/*.h ${SOURCE_DIR}/src/*.cpp)
set(count 0)
set(broken "")
foreach(rule IN LISTS rules)
  string(REPLACE " " ";" fields "${rule}")
  list(GET fields 0 folder)
  list(GET fields 1 forbidden)
  set(allowed "")
  list(LENGTH fields field_count)
  if(field_count GREATER 2)
    list(GET fields 2 allowed)
  endif()
  set(files "")
  foreach(candidate IN LISTS candidates)
    file(RELATIVE_PATH relative ${SOURCE_DIR} ${candidate})
    if(relative MATCHES "^(${folder})/")
      list(APPEND files ${candidate})
    endif()
  endforeach()
  if(NOT files)
    message(FATAL_ERROR "no sources under ${folder}: the rule no longer names a folder")
  endif()
  foreach(file IN LISTS files)
    file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[^\"<]*[\"<]([^\">]*)[\">].*$" "\\1" header "${line}")
      math(EXPR count "${count} + 1")
      if(header MATCHES "^(${forbidden})" AND (allowed STREQUAL "" OR NOT header MATCHES "^(${allowed})$"))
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
