#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/json/JsonValue.h"
#include "platform/net/CharacterSet.h"

namespace orbelan {

/// The percent-encoded (key, value) pairs of one parameter: maps nest as key[name], lists as key[];
/// numbers and Booleans ("true"/"false") are escaped with the key set, texts with valueSet less the
/// URL delimiters.
std::vector<std::pair<std::string, std::string>> queryComponents(const std::string& key,
                                                                 const platform::JsonValue& value,
                                                                 const platform::CharacterSet& valueSet);

/// Every parameter's pairs written as key=value and joined with "&", in the map's order.
std::string queryPairText(const platform::JsonValue::Object& parameters, const platform::CharacterSet& valueSet);

/// Characters left unescaped in keys (and in form values): letters, digits, "-._~/?".
const platform::CharacterSet& queryKeyAllowed();

}  // namespace orbelan
