#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "orbelan/Models/OpenRTB/Geo.h"
#include "orbelan/Models/OpenRTB/Segment.h"

namespace orbelan {

/// The OpenRTB 2.5 user object: the human user of the device.
struct User {
    /// The user's gender; raw values are single lower-case letters matched exactly.
    enum class Gender { male, female, other };
    friend std::string_view toRaw(Gender gender);
    friend std::optional<Gender> fromRaw(std::type_identity<Gender>, std::string_view raw);

    /// Data about the user from one data provider.
    struct Data {
        /// The exchange's id for the data provider.
        std::optional<std::string> id;
        /// The data provider's name.
        std::optional<std::string> name;
        /// The provider's segments for this user.
        std::optional<std::vector<Segment>> segment;
        /// Extension, carried as one JSON string.
        std::optional<std::string> ext;

        /// Lists the coding keys for the JSON coder.
        template <class C>
        void code(C& c) {
            c("id", id);
            c("name", name);
            c("segment", segment);
            c("ext", ext);
        }
    };

    /// The exchange's id for the user.
    std::optional<std::string> id;
    /// The buyer's id for the user ("buyeruid").
    std::optional<std::string> buyerUID;
    /// Year of birth as a four-digit number ("yob").
    std::optional<std::int64_t> yearOfBirth;
    /// The user's gender; always written and required on decoding.
    Gender gender = Gender::other;
    /// Comma-separated keywords, interests or intent.
    std::optional<std::string> keywords;
    /// Bidder data set earlier in the exchange's cookie ("customdata").
    std::optional<std::string> customData;
    /// The user's home location.
    std::optional<Geo> geo;
    /// One data object (not a list, unlike OpenRTB 2.5).
    std::optional<Data> data;
    /// Extension, carried as one JSON string.
    std::optional<std::string> ext;

    /// Lists the coding keys for the JSON coder.
    template <class C>
    void code(C& c) {
        c("id", id);
        c("buyeruid", buyerUID);
        c("yob", yearOfBirth);
        c("gender", gender);
        c("keywords", keywords);
        c("customdata", customData);
        c("geo", geo);
        c("data", data);
        c("ext", ext);
    }
};

}  // namespace orbelan
