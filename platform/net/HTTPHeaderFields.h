#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/Export.h"

namespace orbelan::platform {

/// Header fields of an HTTP message: names compare case-insensitively, order of first appearance is kept.
/// A name is found through an index, so an answer of many fields costs no search per field.
class ORBELAN_EXPORT HTTPHeaderFields {
public:
    /// One field: the name as first spelt, and its value.
    using Field = std::pair<std::string, std::string>;

    /// The value of the field with this name, if present.
    std::optional<std::string> value(std::string_view name) const;
    /// Sets the field, replacing any value it had.
    void set(std::string_view name, std::string_view value);
    /// Appends a value to the field, joined to an existing one with ",".
    void add(std::string_view name, std::string_view value);
    /// Continues the field's value with text after one blank (none when the value is empty), as a folded
    /// header line does; nothing when the field is absent.
    void continueValue(std::string_view name, std::string_view text);
    /// Removes the field if present.
    void remove(std::string_view name);
    /// Whether a field of this name is present.
    bool contains(std::string_view name) const { return find(name) != fields_.end(); }
    /// Every field in order.
    const std::vector<Field>& all() const { return fields_; }
    /// Whether there are no fields.
    bool empty() const { return fields_.empty(); }
    /// Number of distinct fields.
    std::size_t size() const { return fields_.size(); }

    /// Fields are equal when they hold the same names (ignoring case) with equal values, in any order.
    friend ORBELAN_EXPORT bool operator==(const HTTPHeaderFields& a, const HTTPHeaderFields& b);

private:
    std::vector<Field>::const_iterator find(std::string_view name) const;
    std::vector<Field>::iterator find(std::string_view name);
    void append(std::string_view name, std::string_view value);

    std::vector<Field> fields_;
    std::unordered_map<std::string, std::size_t> positions_;  // lower-cased name -> index in fields_
};

/// Compares two header names without regard to ASCII case.
ORBELAN_EXPORT bool headerNameEquals(std::string_view a, std::string_view b);

}  // namespace orbelan::platform

#endif  // ORBELAN_CPP20
