/*
 * Exercises storing typed values in a suite and saving them to a JSON file below a sandbox root.
 * Each test creates its ScopedSandbox before it asks for a suite, because the root decides where
 * the file goes. Changes made with set or remove stay in memory until synchronize writes them. A
 * repeated lookup may return the cached instance, so tests that must see what the file holds read
 * through reopen, while others look at the file system itself for permissions, leftovers or
 * whether a write happened.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include "platform/foundation/Sandbox.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/testing/ScopedSandbox.h"

using namespace orbelan::platform;
using orbelan::testing::ScopedSandbox;

namespace {

mode_t modeOf(const std::string& path) {
    struct stat info {};
    // Zero equals none of the modes expected below, so a missing path fails the comparison.
    if (::stat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & 0777;
}

// Drops the process's cached suites by pointing at the same root again under another path spelling,
// so that a read goes to the file: the suite cache is keyed by path.
std::shared_ptr<UserDefaults> reopen(const ScopedSandbox& sandbox, const char* name) {
    Sandbox::setRoot(sandbox.root() + "/.");
    auto suite = UserDefaults::suite(name).value();
    // Later lookups and path checks rely on the plain spelling, so the root is put back before
    // returning.
    Sandbox::setRoot(sandbox.root());
    return suite;
}

}  // namespace

TEST(UserDefaults, EveryTypeSurvivesTheFileAsWhatWasStored) {
    ScopedSandbox sandbox;
    auto suite = UserDefaults::suite("com.example.key").value();
    // The explicit length is needed because the leading zero byte would otherwise end the string
    // at once. Bytes such as 0xff are not valid UTF-8, so this data cannot go into JSON as plain
    // text.
    const std::string bytes("\0\xff\x01binary\x80", 10);
    suite->set("text", UserDefaults::Value(std::string("h\xc3\xa9llo \"quoted\"")));
    suite->set("data", UserDefaults::Value(UserDefaults::Data{bytes}));
    suite->set("flag", UserDefaults::Value(false));
    // This is -(2^53 + 1), which no double holds exactly: a detour through double would return
    // -9007199254740992 and fail the check below.
    suite->set("whole", UserDefaults::Value(std::int64_t{-9007199254740993}));
    suite->set("two", UserDefaults::Value(2.0));
    suite->set("tiny", UserDefaults::Value(5e-324));
    ASSERT_TRUE(suite->synchronize());

    auto back = reopen(sandbox, "com.example.key");
    // Compares pointers: were this the cached instance, the reads below would prove nothing about
    // the file.
    ASSERT_NE(back, suite);
    EXPECT_EQ(back->string("text"), "h\xc3\xa9llo \"quoted\"");
    EXPECT_EQ(back->data("data"), bytes);
    EXPECT_EQ(back->boolean("flag"), false);
    EXPECT_EQ(back->integer("whole"), -9007199254740993);
    EXPECT_EQ(back->number("two"), 2.0);
    EXPECT_FALSE(back->integer("two").has_value()) << "a double stays a double";
    EXPECT_EQ(back->number("tiny"), 5e-324);
    EXPECT_FALSE(back->string("data").has_value()) << "typed reads answer only their own type";
    EXPECT_FALSE(back->string("missing").has_value());
}

TEST(UserDefaults, FileAndDirectoryAreForTheOwnerOnly) {
    ScopedSandbox sandbox;
    auto suite = UserDefaults::standard();
    suite->set("VersionKey", UserDefaults::Value(std::string("1.0")));
    ASSERT_TRUE(suite->synchronize());
    EXPECT_EQ(suite->path(), sandbox.root() + "/Library/Preferences/standard.json");
    EXPECT_EQ(modeOf(suite->path()), 0600u);
    EXPECT_EQ(modeOf(sandbox.root() + "/Library/Preferences"), 0700u);
    EXPECT_EQ(modeOf(sandbox.root() + "/Library"), 0700u);
    for (const auto& entry : std::filesystem::directory_iterator(sandbox.root() + "/Library/Preferences")) {
        EXPECT_EQ(entry.path().filename(), "standard.json") << "no temporary file is left behind";
    }
}

TEST(UserDefaults, WritesTheFileOnlyWhenAValueChanged) {
    ScopedSandbox sandbox;
    auto suite = UserDefaults::suite("k").value();
    EXPECT_TRUE(suite->synchronize());
    EXPECT_FALSE(std::filesystem::exists(suite->path())) << "nothing to write for an untouched suite";

    suite->set("a", UserDefaults::Value(std::string("1")));
    ASSERT_TRUE(suite->synchronize());
    // With the file gone, its presence after a later synchronize tells whether that call wrote it.
    std::filesystem::remove(suite->path());

    struct Case {
        const char* label;
        std::function<void()> change;
        bool writes;
    };
    const Case cases[] = {
        {"the same value again", [&] { suite->set("a", UserDefaults::Value(std::string("1"))); }, false},
        {"removing a missing key", [&] { suite->remove("b"); }, false},
        {"the same text as another type", [&] { suite->set("a", UserDefaults::Value(std::int64_t{1})); }, true},
        {"a new value", [&] { suite->set("a", UserDefaults::Value(std::string("2"))); }, true},
        {"removing a present key", [&] { suite->remove("a"); }, true},
    };
    // The rows depend on their order, as each starts from the values the one before left. The text
    // "1" becomes the integer 1, then the text "2", then is removed, and that last step still
    // writes a file although no key remains.
    for (const auto& c : cases) {
        c.change();
        EXPECT_EQ(suite->hasUnsavedChanges(), c.writes) << c.label;
        ASSERT_TRUE(suite->synchronize()) << c.label;
        EXPECT_EQ(std::filesystem::exists(suite->path()), c.writes) << c.label;
        std::filesystem::remove(suite->path());
    }
}

TEST(UserDefaults, OneInstancePerSuiteAndNamesThatWouldLeaveTheDirectoryAreRefused) {
    ScopedSandbox sandbox;
    EXPECT_EQ(UserDefaults::suite("key").value(), UserDefaults::suite("key").value());
    EXPECT_NE(UserDefaults::suite("key").value(), UserDefaults::suite("other").value());
    // The last name carries its length so that the embedded zero byte survives; as a C string it
    // would shrink to the acceptable "a".
    for (std::string name : {std::string(""), std::string("."), std::string(".."), std::string("a/b"),
                             std::string("/etc"), std::string("a\0b", 3)}) {
        EXPECT_FALSE(UserDefaults::suite(name).hasValue()) << name;
    }
    // The accepted suites above were never saved, so this also shows that a lookup alone creates
    // no directory.
    EXPECT_FALSE(std::filesystem::exists(sandbox.root() + "/Library")) << "a refused name creates nothing";
}

TEST(UserDefaults, TheLongestNameTakenIsOneWhoseFileCanBeSaved) {
    ScopedSandbox sandbox;
    // The file name adds ".json", and a save the temporary suffix, within the 255 bytes of a file name.
    EXPECT_FALSE(UserDefaults::suite(std::string(UserDefaults::maxNameLength + 1, 'n')).hasValue());
    auto longest = UserDefaults::suite(std::string(UserDefaults::maxNameLength, 'n')).value();
    // Only a save uses the longer temporary name, so accepting the suite is not enough to prove
    // the limit fits.
    longest->set("a", UserDefaults::Value(std::string("kept")));
    ASSERT_TRUE(longest->synchronize());
    EXPECT_TRUE(std::filesystem::exists(longest->path()));
}

TEST(UserDefaults, ADamagedFileReadsAsAnEmptySuiteThatTheNextWriteReplaces) {
    ScopedSandbox sandbox;
    const std::string directory = sandbox.root() + "/Library/Preferences";
    std::filesystem::create_directories(directory);
    const std::string cases[] = {"{", "[1,2]", R"({"a":{"integer":0.5},"b":{"string":"kept"},"c":7})", "\xff\xfe"};
    int index = 0;
    for (const auto& text : cases) {
        const std::string name = "damaged" + std::to_string(index++);
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the suite is first looked up. A fresh name per case keeps an earlier cached suite out of
        // the way.
        std::ofstream(directory + "/" + name + ".json") << text;
        auto suite = UserDefaults::suite(name).value();
        EXPECT_FALSE(suite->integer("a").has_value()) << text;
        EXPECT_FALSE(suite->object("c").has_value()) << text;
        suite->set("new", UserDefaults::Value(true));
        ASSERT_TRUE(suite->synchronize());
        EXPECT_EQ(reopen(sandbox, name.c_str())->boolean("new"), true) << text;
    }
    // Index 2 is the third text: a claims an integer but holds 0.5 and c is a bare 7, yet b is
    // well formed and must outlast both the load and the save.
    EXPECT_EQ(UserDefaults::suite("damaged2").value()->string("b"), "kept") << "good entries beside bad ones stay";
}

TEST(UserDefaults, AFailedWriteKeepsTheChangeAndLeavesNoTemporaryFile) {
    ScopedSandbox sandbox;
    auto suite = UserDefaults::suite("k").value();
    suite->set("a", UserDefaults::Value(std::string("old")));
    ASSERT_TRUE(suite->synchronize());

    // A non-empty directory where the file belongs: the rename fails, also for the superuser.
    std::filesystem::remove(suite->path());
    std::filesystem::create_directories(suite->path() + "/blocker");
    suite->set("a", UserDefaults::Value(std::string("new")));
    const auto result = suite->synchronize();
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().find(suite->path()), std::string::npos) << result.error();
    EXPECT_TRUE(suite->hasUnsavedChanges());
    // The iterator does not descend, so the one entry expected is the directory standing in the
    // file's place; a leftover temporary file would make it two.
    std::size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(sandbox.root() + "/Library/Preferences")) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, 1u) << "the temporary file is removed";

    std::filesystem::remove_all(suite->path());
    // No set comes before this retry: it writes only because the failed save left the change
    // pending.
    ASSERT_TRUE(suite->synchronize());
    EXPECT_EQ(reopen(sandbox, "k")->string("a"), "new");
}

TEST(UserDefaults, NonFiniteDoublesRoundTrip) {
    ScopedSandbox sandbox;
    auto suite = UserDefaults::suite("k").value();
    suite->set("inf", UserDefaults::Value(std::numeric_limits<double>::infinity()));
    // JSON has no literal for NaN or infinity, so these values come back only if the file stores
    // them in some other form.
    suite->set("nan", UserDefaults::Value(std::nan("")));
    ASSERT_TRUE(suite->synchronize());
    auto back = reopen(sandbox, "k");
    EXPECT_EQ(back->number("inf"), std::numeric_limits<double>::infinity());
    ASSERT_TRUE(back->number("nan").has_value());
    // NaN is unequal to itself, so EXPECT_EQ could not pass here.
    EXPECT_TRUE(std::isnan(*back->number("nan")));
}
