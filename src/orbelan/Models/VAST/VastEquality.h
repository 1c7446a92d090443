#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

// Field-by-field equality of the VAST records: texts compare as canonically equivalent Unicode,
// numbers by value (so NaN equals nothing), an absent optional only an absent one, lists element by
// element in order, records by their own equality.

#include <optional>
#include <string>
#include <vector>

#include "platform/Export.h"
#include "platform/text/Normalization.h"

namespace orbelan::vast {

// Declared first so that each overload sees the others, whatever nests in what.
template <class T>
bool sameValue(const T& a, const T& b);
bool sameValue(const std::string& a, const std::string& b);
template <class T>
bool sameValue(const std::optional<T>& a, const std::optional<T>& b);
template <class T>
bool sameValue(const std::vector<T>& a, const std::vector<T>& b);

/// Any value with its own equality (integers, Booleans, doubles, enumerations, URLs, records).
template <class T>
bool sameValue(const T& a, const T& b) {
    return a == b;
}

/// Texts: canonically equivalent texts are equal.
inline bool sameValue(const std::string& a, const std::string& b) { return platform::isCanonicallyEquivalent(a, b); }

/// Optionals: both absent, or both present and equal.
template <class T>
bool sameValue(const std::optional<T>& a, const std::optional<T>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a.has_value() || sameValue(*a, *b);
}

/// Lists: the same length and equal elements at equal positions.
template <class T>
bool sameValue(const std::vector<T>& a, const std::vector<T>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!sameValue(a[i], b[i])) return false;
    }
    return true;
}

}  // namespace orbelan::vast

#endif  // ORBELAN_CPP20
