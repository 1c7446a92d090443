// Event properties of a type that is not codable: the compiler has to say what would make it codable.
#include "orbelan/OrbelanEncodable.h"

struct Plain {
    int count = 0;
};

void trackPlain() { orbelan::Orbelan::track("event", Plain{}); }
