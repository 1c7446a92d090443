#pragma once

// Whether the JSON reader's path through simdjson's DOM tape is built: 1 unless the build defines it 0, as
// cmake/JsonTape.cmake does where simdjson's tape is not laid out as that path reads it. Internal to the
// JSON reader's sources; not installed.

#ifndef ORBELAN_JSON_TAPE
#define ORBELAN_JSON_TAPE 1
#endif
