# Fails when a source or header includes one of a layer it may not use: the arrows run from platform/ up
# to the entry, and a lower layer that must call up holds a small interface that the higher one registers.
# Run as: cmake -DSOURCE_DIR=path/to/source -P CheckLayering.cmake
# FILES (paths below SOURCE_DIR) checks only those files, as the check's own tests do with small fixtures.
cmake_minimum_required(VERSION 3.20)
#
# The layers, each on one line: its name, the files it holds (a regex on the path below the source root;
# the first layer whose regex matches a file holds it) and the layers it may include besides itself.
# An include is read as the compiler finds it: a quoted name first beside the including file (so "../x.h"
# and a neighbour's name), then, quoted or in angle brackets, on the build's include path, where
# "orbelan/..." lies under src/ and "platform/..." under the root. Every file under src/ and platform/
# must belong to a layer, so a new folder needs a line here.
set(layers
  # The OS's basic services, the stand-ins of the platform, and their shared headers.
  "platform          platform/([^/]+|(device|dispatch|foundation|json|net|system|text|thread|time|xml)/.*)"
  # Views, and the web view and the player shown in them, above the basic services.
  "platform/ui       platform/ui/.*                                 platform"
  "platform/web      platform/web/.*                                platform platform/ui"
  "platform/media    platform/media/.*                              platform platform/ui"
  # Loopback servers, sandboxes and thread counts for tests, benchmarks and the example.
  "platform/testing  platform/testing/.*                            platform"
  # Shared foundations: the error type, JSON values, the callback queue, the store; then the helpers.
  "Core              src/orbelan/Core/.*                            platform"
  "Utils             src/orbelan/Utils/.*                           Core platform"
  # The environments with their endpoints, and the analytics settings document: values at the top of
  # the source tree that the services read.
  "Environment       src/orbelan/Environment\\.(h|cpp)              Utils Core platform"
  "Settings          src/orbelan/Settings\\.(h|cpp)                 Environment Utils Core platform"
  # The one part of Ads/ that lower layers may name: sizes, types and the video-indexing values.
  "AdValues          src/orbelan/Ads/(AdSize|AdType|Indexing/(TimeCode|VideoIndexingData))\\.(h|cpp)  Core platform"
  "Models            src/orbelan/Models/.*                          AdValues Utils Core platform"
  "VAST              src/orbelan/VAST/.*                            Models AdValues Utils Core platform"
  # The HTTP client and the ad network; the ad network reaches the analytics engine and the metric
  # collector only through the hooks they register, and sends its tracker pings through the tracking
  # requester's host lanes.
  "Networking        src/orbelan/Networking/.*                      VAST Models AdValues Environment Utils Core platform"
  # Batch files, the user-defaults suite and the metric batches; the engine is told of failures through
  # the reporter it sets.
  "Storage           src/orbelan/Storage/.*                         Networking VAST Models AdValues Settings Environment Utils Core platform"
  "Analytics         src/orbelan/Analytics/.*                       Storage Networking VAST Models AdValues Settings Environment Utils Core platform/ui platform"
  # The ad views, above everything but the entry.
  "Ads               src/orbelan/Ads/.*                             Analytics Storage Networking VAST Models AdValues Settings Environment Utils Core platform/media platform/web platform/ui platform"
  # The static facade and its C form.
  "Entry             src/orbelan/(Orbelan|OrbelanEncodable|Diagnostics)\\.(h|cpp)|src/orbelan\\.(h|cpp)  Ads Analytics Storage Networking VAST Models AdValues Settings Environment Utils Core platform/media platform/web platform/ui platform"
)

set(names "")
foreach(line IN LISTS layers)
  string(REGEX REPLACE "[ ]+" ";" fields "${line}")
  list(POP_FRONT fields name path)
  list(APPEND names ${name})
  set(path_of_${name} "${path}")
  set(deps_of_${name} ${fields})
  set(count_of_${name} 0)
endforeach()
foreach(name IN LISTS names)
  foreach(dep IN LISTS deps_of_${name})
    if(NOT dep IN_LIST names)
      message(FATAL_ERROR "layer ${name} may include ${dep}, which is no layer")
    endif()
  endforeach()
endforeach()

# The layer holding a path below the source root, in the variable named by out ("" when none).
function(layer_of path out)
  foreach(name IN LISTS names)
    if(path MATCHES "^(${path_of_${name}})$")
      set(${out} ${name} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} "" PARENT_SCOPE)
endfunction()

# The file that header, written in form (" or <) in file, names: a path below the source root, or "" for a
# library's own header. The build's include path holds src/ and the root.
function(resolve file form header out)
  get_filename_component(dir ${file} DIRECTORY)
  cmake_path(SET beside NORMALIZE "${dir}/${header}")
  cmake_path(SET header NORMALIZE "${header}")
  if(form STREQUAL "\"" AND (header MATCHES "^\\.\\.?/" OR EXISTS ${SOURCE_DIR}/${beside}))
    set(${out} "${beside}" PARENT_SCOPE)
  elseif(header MATCHES "^orbelan(/|\\.h$)" OR EXISTS ${SOURCE_DIR}/src/${header})
    set(${out} "src/${header}" PARENT_SCOPE)
  elseif(header MATCHES "^platform/" OR EXISTS ${SOURCE_DIR}/${header})
    set(${out} "${header}" PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

if(DEFINED FILES)
  set(candidates ${FILES})
else()
  file(GLOB_RECURSE candidates RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/platform/*.h ${SOURCE_DIR}/platform/*.cpp
       ${SOURCE_DIR}/src/*.h ${SOURCE_DIR}/src/*.cpp)
endif()
set(count 0)
set(broken "")
foreach(file IN LISTS candidates)
  layer_of(${file} layer)
  if(NOT layer)
    string(APPEND broken "  ${file} belongs to no layer\n")
    continue()
  endif()
  math(EXPR count_of_${layer} "${count_of_${layer}} + 1")
  file(STRINGS ${SOURCE_DIR}/${file} includes REGEX "^[ \t]*#[ \t]*include")
  foreach(line IN LISTS includes)
    if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*(\"([^\"]*)\"|<([^>]*)>)")
      # A name made by a macro could hide any file.
      string(APPEND broken "  ${file} has an include the check cannot read: ${line}\n")
      continue()
    endif()
    set(written "${CMAKE_MATCH_1}")
    string(SUBSTRING "${written}" 0 1 form)
    string(REGEX REPLACE "^.(.*).$" "\\1" header "${written}")
    resolve(${file} "${form}" "${header}" target)
    if(NOT target)
      continue()  # a library's own header
    endif()
    math(EXPR count "${count} + 1")
    string(MAKE_C_IDENTIFIER "${target}" key)
    if(NOT DEFINED held_${key})
      layer_of(${target} held)
      set(held_${key} "${held}")
    endif()
    set(held "${held_${key}}")
    if(NOT held)
      string(APPEND broken "  ${file} includes ${written}, which belongs to no layer\n")
    elseif(NOT held STREQUAL layer AND NOT held IN_LIST deps_of_${layer})
      string(APPEND broken "  ${file} (${layer}) includes ${written} (${held})\n")
    endif()
  endforeach()
endforeach()
foreach(name IN LISTS names)
  if(NOT DEFINED FILES AND count_of_${name} EQUAL 0)
    string(APPEND broken "  layer ${name} holds no file: its line no longer names a folder\n")
  endif()
endforeach()
if(broken)
  message(FATAL_ERROR "includes against the layering:\n${broken}")
endif()
message(STATUS "${count} includes checked, none against the layering")
