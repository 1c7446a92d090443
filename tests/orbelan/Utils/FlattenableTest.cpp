/*
 * Checks that nested optionals collapse to one optional of the innermost type, at compile time for
 * the types and at run time for the values.
 */
#include "orbelan/Utils/Flattenable.h"

#include <gtest/gtest.h>

#include <string>

namespace orbelan {
namespace {

TEST(FlattenableTest, ReducesNestedOptionalsToTheInnermostValue) {
    static_assert(std::is_same_v<Flattened<std::optional<std::optional<int>>>, int>);
    static_assert(IsFlattenable<std::optional<int>>::value && !IsFlattenable<int>::value);

    EXPECT_EQ(flattened(std::optional<std::optional<int>>(std::optional<int>(3))), 3);
    // A full outer optional around an empty inner one gives the same nullopt as an empty outer
    // one.
    EXPECT_EQ(flattened(std::optional<std::optional<int>>(std::optional<int>())), std::nullopt);
    EXPECT_EQ(flattened(std::optional<std::optional<int>>()), std::nullopt);
    EXPECT_EQ(flattened(std::optional<std::string>("x")), "x");
    std::optional<std::optional<std::optional<std::string>>> deep =
        std::optional<std::optional<std::string>>(std::optional<std::string>("deep"));
    EXPECT_EQ(flattened(deep), "deep");
}

}  // namespace
}  // namespace orbelan
