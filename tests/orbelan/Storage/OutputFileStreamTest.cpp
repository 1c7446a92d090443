/*
 * Exercises a file stream that either creates a new file or opens an existing one for appending,
 * and that reports failures as values with a kind and a path. Each test makes its stream in a
 * temporary folder, drives it, then reads the file back separately to see what reached the disk.
 * Disk faults are injected through a static setting on FileSystem, so the fixture clears them
 * after each test.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "orbelan/Storage/OutputFileStream.h"
#include "platform/foundation/FileSystem.h"
#include "support/TemporaryDirectory.h"

namespace orbelan {
namespace {

using Kind = OutputFileStream::OutputStreamError::Kind;
using platform::FileSystem;

// A missing file gives empty text, the same as an empty file, so tests that care about existence
// check it separately.
std::string contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The temporary stream is destroyed at the end of the statement, so the bytes are flushed and the
// file closed before the caller opens it. Old content is replaced.
void put(const std::filesystem::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

class OutputFileStreamTest : public ::testing::Test {
protected:
    // Runs even when an ASSERT leaves the test early, so an injected fault cannot reach the next
    // test.
    void TearDown() override { FileSystem::setFaults({}); }

    std::unique_ptr<OutputFileStream> stream(const std::string& name) {
        auto made = OutputFileStream::make(dir_.path() / name);
        EXPECT_TRUE(made.hasValue());
        return std::move(made).value();
    }

    testsupport::TemporaryDirectory dir_;
};

TEST_F(OutputFileStreamTest, EmptyPathIsRefused) {
    auto made = OutputFileStream::make("");
    ASSERT_FALSE(made.hasValue());
    EXPECT_EQ(made.error(), OutputFileStream::OutputStreamError::invalidPath(""));
}

TEST_F(OutputFileStreamTest, CreateRefusesAnExistingFileAndLeavesItAlone) {
    put(dir_.path() / "a", "old");
    auto writer = stream("a");
    auto created = writer->create();
    ASSERT_FALSE(created.hasValue());
    EXPECT_EQ(created.error().kind(), Kind::unableToCreate);
    EXPECT_EQ(created.error().path(), (dir_.path() / "a").string());
    EXPECT_FALSE(writer->isOpen());
    EXPECT_TRUE(writer->write("new").hasValue());  // no handle: a silent no-op
    EXPECT_EQ(contents(dir_.path() / "a"), "old");
}

TEST_F(OutputFileStreamTest, CreateMakesAPrivateFile) {
    auto writer = stream("a");
    ASSERT_TRUE(writer->create().hasValue());
    ASSERT_TRUE(writer->write("{").hasValue());
    ASSERT_TRUE(writer->close().hasValue());
    struct stat info {};
    ASSERT_EQ(::stat((dir_.path() / "a").c_str(), &info), 0);
    // The mask drops the file type bits, leaving the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(contents(dir_.path() / "a"), "{");
}

TEST_F(OutputFileStreamTest, OpenAppendsAfterTheOldContent) {
    put(dir_.path() / "a", "12345");
    auto writer = stream("a");
    ASSERT_TRUE(writer->open().hasValue());
    ASSERT_TRUE(writer->write("ab").hasValue());
    ASSERT_TRUE(writer->open().hasValue());  // already open: nothing changes
    ASSERT_TRUE(writer->write("c").hasValue());
    // The size includes what was there before opening: 5 old bytes, then 2, then 1.
    EXPECT_EQ(writer->size(), 8u);
    ASSERT_TRUE(writer->close().hasValue());
    EXPECT_TRUE(writer->close().hasValue());        // second close does nothing
    EXPECT_TRUE(writer->write("lost").hasValue());  // after close: nothing
    ASSERT_TRUE(writer->open().hasValue());         // a closed stream opens again, appending
    ASSERT_TRUE(writer->write("d").hasValue());
    ASSERT_TRUE(writer->close().hasValue());
    EXPECT_EQ(contents(dir_.path() / "a"), "12345abcd");
}

TEST_F(OutputFileStreamTest, OpenOfAMissingFileFails) {
    auto writer = stream("missing");
    auto opened = writer->open();
    ASSERT_FALSE(opened.hasValue());
    EXPECT_EQ(opened.error().kind(), Kind::unableToOpen);
    // Opening must not create the file as a side effect, as that is left to create().
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "missing"));
}

TEST_F(OutputFileStreamTest, AFailedWriteLeavesNoPartialBytes) {
    struct Case {
        const char* name;
        FileSystem::Faults faults;
    };
    FileSystem::Faults full;
    full.bytesLeft = 3;  // a disk that takes three more bytes, then is full
    FileSystem::Faults broken;
    broken.failWrites = true;
    for (const Case& test : {Case{"full disk", full}, Case{"failing disk", broken}}) {
        SCOPED_TRACE(test.name);
        const auto path = dir_.path() / test.name;
        put(path, "head");
        auto made = OutputFileStream::make(path);
        auto writer = std::move(made).value();
        ASSERT_TRUE(writer->open().hasValue());
        FileSystem::setFaults(test.faults);
        // These are 12 bytes. With the full disk, the first 3 fit and the other 9 do not, so the
        // stream has to take those 3 back for the file to read "head" again.
        auto written = writer->write(",{\"event\":1}");
        ASSERT_FALSE(written.hasValue());
        EXPECT_EQ(written.error().kind(), Kind::unableToWrite);
        EXPECT_EQ(contents(path), "head");
        // The stream stays open across the failure. The next write goes through the same handle,
        // which shows that its position was put back along with the file's length.
        FileSystem::setFaults({});
        ASSERT_TRUE(writer->write(",x").hasValue());  // later writes land right after the old content
        ASSERT_TRUE(writer->close().hasValue());
        EXPECT_EQ(contents(path), "head,x");
    }
}

TEST_F(OutputFileStreamTest, ErrorsDescribeTheirCaseAndPath) {
    // The description is the case name with the path in quotes, so an empty path still shows as a
    // pair of quotes.
    EXPECT_EQ(OutputFileStream::OutputStreamError::unableToWrite("/a/b").description(), "unableToWrite(\"/a/b\")");
    EXPECT_EQ(OutputFileStream::OutputStreamError::invalidPath("").description(), "invalidPath(\"\")");
}

}  // namespace
}  // namespace orbelan
