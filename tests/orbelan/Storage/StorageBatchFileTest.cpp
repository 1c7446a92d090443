/*
 * Follows batch files on disk from the first event to the finished document, comparing exact bytes
 * and file names. While it is being filled, a file is called "<index>-orbelan-events" and lacks
 * its closing text; a listing, or a write that finds it full, adds the closing text and the
 * ".temp" ending. Several tests place files by hand before making the storage, to act as a run
 * that stopped at an awkward point. They check that whole events survive, that finished files stay
 * as they are, and that the saved index catches up with the folder.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "StorageTestSupport.h"
#include "orbelan/Analytics/Analytics.h"
#include "orbelan/Utils/Helpers.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/json/JsonReader.h"
#include "platform/time/Clock.h"

namespace orbelan {
namespace {

using namespace testsupport;
using platform::FileSystem;
using Files = Storage::EventFiles;

// These 12 bytes start each batch file, spaces included. The tests compare raw text, so the same
// JSON with other spacing would fail.
constexpr const char* kOpening = "{ \"batch\": [";

std::string textOf(const RawEvent& event) { return event.encodeText().value(); }

// An event whose JSON text is exactly size bytes long.
TrackEvent eventOfSize(std::size_t size) {
    // The event is encoded once with an empty id to learn its base length, and the id is then
    // padded to make up the rest. With a base of 300 bytes and a size of 1000, the id gets 700
    // letters. An 'x' is one byte and needs no escaping, so the sum comes out exact. The size must
    // be at least the base, or the unsigned subtraction wraps around.
    auto event = storedEvent("");
    const auto base = textOf(event).size();
    event.messageId = std::string(size - base, 'x');
    EXPECT_EQ(textOf(event).size(), size);
    return event;
}

class StorageBatchFileTest : public SandboxedTest {
protected:
    std::filesystem::path file(const std::string& name) const { return eventsDirectory() / name; }
    // Builds the end of a finished file: the sent time, then the write key with the platform tag
    // joined to it. The key goes in unescaped, so this suits only keys without quotes or
    // backslashes.
    std::string closing(const std::string& sentAt, const std::string& writeKey = "key") const {
        return "],\"sentAt\":\"" + sentAt + "\",\"writeKey\":\"" + writeKey + platformTag() + "\"}";
    }

    // The sent time in the closing text is read from this clock, which lets a test that sets it
    // compare a finished file byte for byte.
    platform::ScopedManualClock clock_;
};

TEST_F(StorageBatchFileTest, AFinishedFileHoldsExactlyTheDocumentBytes) {
    // This many milliseconds after the epoch is 12:34:56.789 UTC on 1 May 2024, the time expected
    // in the closing text below.
    clock_.clock().setWallTime(std::chrono::system_clock::time_point(std::chrono::milliseconds(1714566896789)));
    auto storage = makeStorage();
    const auto first = storedEvent("E1");
    const auto second = storedEvent("E2");
    storage->write(Storage::Constants::events, first);
    // The event can be read from disk while the storage still has the file in use. The array is
    // still open at this point, so the text is not valid JSON yet.
    EXPECT_EQ(fileText(file("0-orbelan-events")), kOpening + textOf(first));
    storage->write(Storage::Constants::events, second);

    const auto files = storage->readEventFiles(Storage::Constants::events);
    ASSERT_EQ(files, Files{file("0-orbelan-events.temp")});
    const auto text = fileText(file("0-orbelan-events.temp"));
    EXPECT_EQ(text, kOpening + textOf(first) + "," + textOf(second) + closing("2024-05-01T12:34:56.789Z"));
    auto parsed = platform::readJson(text);
    ASSERT_TRUE(parsed.hasValue());
    ASSERT_NE(parsed->ifObject(), nullptr);
    // The three members are batch, sentAt and writeKey.
    EXPECT_EQ(parsed->ifObject()->size(), 3u);
}

TEST_F(StorageBatchFileTest, RollsOverAtTheSizeLimit) {
    struct Case {
        std::size_t sizeBefore;
        bool rolledOver;
    };
    // The limit is compared with the size before the event is added. One byte below it, the event
    // still joins the file and carries it past the limit; exactly at it, the event starts a new
    // file.
    for (const Case& test : {Case{Storage::maxFileSize - 1, false}, Case{Storage::maxFileSize, true}}) {
        SCOPED_TRACE(test.sizeBefore);
        auto storage = makeStorage("size" + std::to_string(test.sizeBefore));
        // Each case has a write key of its own, so both start from an empty folder at index 0.
        const auto directory = eventsDirectory("size" + std::to_string(test.sizeBefore));
        // The opening text and one event fill the file to sizeBefore bytes.
        storage->write(Storage::Constants::events, eventOfSize(test.sizeBefore - std::string(kOpening).size()));
        ASSERT_EQ(std::filesystem::file_size(directory / "0-orbelan-events"), test.sizeBefore);
        const auto next = storedEvent("next");
        storage->write(Storage::Constants::events, next);
        if (test.rolledOver) {
            EXPECT_EQ(fileNames(directory), (std::vector<std::string>{"0-orbelan-events.temp", "1-orbelan-events"}));
            EXPECT_EQ(fileText(directory / "1-orbelan-events"), kOpening + textOf(next));
            // No listing has run, so it is the write itself that closed the old file into a
            // complete document.
            EXPECT_TRUE(platform::readJson(fileText(directory / "0-orbelan-events.temp")).hasValue());
        } else {
            EXPECT_EQ(fileNames(directory), std::vector<std::string>{"0-orbelan-events"});
            // The extra byte is the comma between the two events.
            EXPECT_EQ(std::filesystem::file_size(directory / "0-orbelan-events"),
                      test.sizeBefore + 1 + textOf(next).size());
        }
    }
}

// A rollover made by an event's write leaves synchronising the finished file and saving the index to a
// background queue; none of that work may be lost when the storage goes away right after.
// More rollovers than files that keep their descriptors while they wait make the older ones wait by path.
TEST_F(StorageBatchFileTest, ARolloverIsSavedAndClosedOnceTheStorageIsGone) {
    for (const int rollovers : {1, 12}) {
        SCOPED_TRACE(rollovers);
        const std::string key = "key" + std::to_string(rollovers);
        {
            // The storage lives only in this block. Its destruction has to complete the pending
            // background work, because the checks below run straight after it.
            auto storage = makeStorage(key);
            for (int i = 0; i < rollovers; ++i) {
                // Each of these events fills its file to exactly the limit, so the write after it
                // rolls over. With 12 of them, files 0 to 11 fill up, and the small event at the
                // end makes the twelfth rollover and opens file 12.
                storage->write(Storage::Constants::events,
                               eventOfSize(Storage::maxFileSize - std::string(kOpening).size()));
            }
            storage->write(Storage::Constants::events, storedEvent("next"));
        }
        std::vector<std::string> expected;
        for (int i = 0; i < rollovers; ++i) expected.push_back(std::to_string(i) + "-orbelan-events.temp");
        expected.push_back(std::to_string(rollovers) + "-orbelan-events");
        // Names are compared in text order, where "10-" comes before "2-", so the list built by
        // number has to be sorted again.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(fileNames(eventsDirectory(key)), expected);
        auto suite = platform::UserDefaults::suite("com.orbelan.storage." + key);
        ASSERT_TRUE(suite.hasValue());
        // The saved index is that of the file now being filled, one past the last finished file.
        EXPECT_EQ(suite.value()->integer("orbelan.events"), rollovers);
        EXPECT_FALSE(suite.value()->hasUnsavedChanges());
    }
    // No descriptor of the process still points at a batch file.
    std::error_code ignored;
    // Each entry here is a link to what an open descriptor points at. Passing an error code makes
    // the loop empty where this folder does not exist, and gives an empty target for a descriptor
    // that closes in the meantime.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ignored)) {
        const auto target = std::filesystem::read_symlink(entry.path(), ignored);
        EXPECT_FALSE(target.string().starts_with((sandbox_.path() / "Documents").string())) << target;
    }
}

TEST_F(StorageBatchFileTest, ListingFinishesOnceAndTheNextEventStartsTheNextIndex) {
    auto storage = makeStorage();
    storage->write(Storage::Constants::events, storedEvent("a"));
    EXPECT_EQ(storage->readEventFiles(Storage::Constants::events), Files{file("0-orbelan-events.temp")});
    const auto before = fileText(file("0-orbelan-events.temp"));
    // A second listing finishes nothing and changes nothing.
    EXPECT_EQ(storage->readEventFiles(Storage::Constants::events), Files{file("0-orbelan-events.temp")});
    EXPECT_EQ(fileText(file("0-orbelan-events.temp")), before);
    storage->write(Storage::Constants::events, storedEvent("b"));
    // Listing ended file 0, so the new event cannot join it and opens file 1.
    EXPECT_EQ(fileNames(eventsDirectory()), (std::vector<std::string>{"0-orbelan-events.temp", "1-orbelan-events"}));
    // Other keys list nothing; the suite keeps the index for the next run.
    EXPECT_EQ(storage->readEventFiles(Storage::Constants::userId), std::nullopt);
    auto suite = platform::UserDefaults::suite("com.orbelan.storage.key");
    ASSERT_TRUE(suite.hasValue());
    EXPECT_EQ(suite.value()->integer("orbelan.events"), 1);
}

TEST_F(StorageBatchFileTest, AnUnfinishedFileOfAnEarlierRunIsContinuedOrFinished) {
    const auto a = storedEvent("a");
    const auto b = storedEvent("b");
    // The two orders take different routes through the storage: a write has to reopen the old
    // file, while a listing has to find and finish a file that this storage never opened.
    for (const bool eventFirst : {true, false}) {
        SCOPED_TRACE(eventFirst ? "an event first" : "a listing first");
        const std::string key = eventFirst ? "event-first" : "listing-first";
        const auto directory = eventsDirectory(key);
        {
            auto earlier = makeStorage(key);
            earlier->write(Storage::Constants::events, a);
        }  // released without finishing, as when the app ends
        auto storage = makeStorage(key);
        if (eventFirst) {
            // The next event continues the file, after a comma; the listing then finishes it.
            storage->write(Storage::Constants::events, b);
            EXPECT_EQ(fileText(directory / "0-orbelan-events"), kOpening + textOf(a) + "," + textOf(b));
            EXPECT_EQ(storage->readEventFiles(Storage::Constants::events), Files{directory / "0-orbelan-events.temp"});
        } else {
            // A run that tracks nothing before its first flush still sends what the earlier one left.
            EXPECT_EQ(storage->readEventFiles(Storage::Constants::events), Files{directory / "0-orbelan-events.temp"});
            // Only the start is compared, since the sent time after the bracket is not fixed in
            // this test.
            EXPECT_TRUE(fileText(directory / "0-orbelan-events.temp").starts_with(kOpening + textOf(a) + "]"));
            storage->write(Storage::Constants::events, b);
            EXPECT_EQ(fileText(directory / "1-orbelan-events"), kOpening + textOf(b));
        }
        EXPECT_TRUE(platform::readJson(fileText(directory / "0-orbelan-events.temp")).hasValue());
    }
}

// A killed run can stop in the middle of an event. The storage must find the end of the last whole
// event and drop what follows, including the comma, before it appends or closes anything.
TEST_F(StorageBatchFileTest, AKilledRunsTornEndIsCutBackToItsWholeEvents) {
    const auto a = storedEvent("a");
    const auto b = storedEvent("b");
    struct Case {
        const char* name;
        std::string left;  // the file as the killed run left it
    };
    const std::string whole = kOpening + textOf(a);
    // The last three cases end just after a brace or a quote that looks like an end. A brace
    // inside a string does not count, an escaped quote does not end the string, and in the nested
    // value the closing braces match only the inner objects, leaving the event itself open.
    // Looking for the last brace would keep broken JSON in each of them.
    const Case cases[] = {
        {"half an event", whole + "," + textOf(b).substr(0, 30)},
        {"a comma without its event", whole + ","},
        {"a closing brace inside a text", whole + R"(,{"type":"track","event":"}")"},
        {"an escaped quote before a brace", whole + R"(,{"type":"track","event":"\"}")"},
        {"half a nested value", whole + R"(,{"properties":{"list":[1,{"x":2}]})"},
    };
    for (const Case& c : cases) {
        for (const bool eventFirst : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (eventFirst ? ", then an event" : ", then a listing"));
            // The loop variable refers into the array, so subtracting the array's start gives the
            // row number, which keeps the keys and folders of the rows apart.
            const std::string key = std::string("torn-") + (eventFirst ? "e-" : "l-") + std::to_string(&c - cases);
            const auto directory = eventsDirectory(key);
            std::filesystem::create_directories(directory);
            // The leftover file is written before the storage is made, so the storage meets it as
            // the work of an earlier run.
            std::ofstream(directory / "0-orbelan-events") << c.left;
            auto storage = makeStorage(key);
            if (eventFirst) storage->write(Storage::Constants::events, b);
            EXPECT_EQ(storage->readEventFiles(Storage::Constants::events), Files{directory / "0-orbelan-events.temp"});
            const auto text = fileText(directory / "0-orbelan-events.temp");
            // The torn bytes must be gone completely: either the bracket or a comma with the new
            // event follows the last whole event directly.
            EXPECT_TRUE(text.starts_with(whole + (eventFirst ? "," + textOf(b) : std::string()) + "]")) << text;
            EXPECT_TRUE(platform::readJson(text).hasValue()) << text;
        }
    }
}

// Counting what stays on disk reads no batch file that this version finished: the count kept with it is exact,
// also for a file a killed run left torn and the next run cut back. A file an earlier version finished is
// counted by reading it.
TEST_F(StorageBatchFileTest, AFinishedFilesEventsAreCountedWithoutReadingIt) {
    if (!sandbox_.keepsExtendedAttributes()) {
        GTEST_SKIP() << "the temporary folder's file system keeps no extended attributes: counts are read there";
    }
    const auto a = storedEvent("a");
    const auto b = storedEvent("b");
    const std::string whole = kOpening + textOf(a);
    struct Case {
        const char* name;
        std::optional<std::string> left;  // the unfinished file a killed run left, if any
        int tracked;                      // events tracked before the listing
        std::size_t events;
    };
    // The expected count is the whole events kept from the old file plus those tracked now. In the
    // third row one event survives the cut and two are added, giving 3; in the fourth, one
    // survives and none is added.
    const Case cases[] = {
        {"tracked", std::nullopt, 3, 3},
        {"none stored", std::nullopt, 0, 0},
        {"cut back, then tracked", whole + "," + textOf(b).substr(0, 30), 2, 3},
        {"cut back, then listed", whole + ",", 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string key = "counted-" + std::to_string(&c - cases);
        const auto directory = eventsDirectory(key);
        std::filesystem::create_directories(directory);
        if (c.left) std::ofstream(directory / "0-orbelan-events") << *c.left;
        auto storage = makeStorage(key);
        if (c.tracked == 0 && !c.left) {
            // A file whose only event could not be written is finished as an empty batch.
            FileSystem::Faults broken;
            broken.failWrites = true;
            FileSystem::setFaults(broken);
            storage->write(Storage::Constants::events, a);
            // Writes have to work again before the listing, which still needs to add the closing
            // text.
            FileSystem::setFaults({});
        }
        for (int i = 0; i < c.tracked; ++i) storage->write(Storage::Constants::events, b);
        const auto files = storage->readEventFiles(Storage::Constants::events).value();
        ASSERT_EQ(files.size(), 1u);
        // With reads failing, a correct count can only come from what was stored alongside the
        // file, not from its content.
        FileSystem::Faults unreadable;
        unreadable.failReads = true;
        FileSystem::setFaults(unreadable);
        EXPECT_EQ(Storage::eventCount(files[0]), std::optional<std::size_t>(c.events));
        FileSystem::setFaults({});
    }

    // Finished by an earlier version: nothing kept with it, so it is read.
    const auto earlier = file("7-orbelan-events.temp");
    std::filesystem::create_directories(eventsDirectory());
    // Written directly by the test, this file has no stored count, so the first call below has to
    // parse it and finds two events.
    std::ofstream(earlier) << kOpening + textOf(a) + "," + textOf(b) + closing("2024-05-01T00:00:00.000Z");
    EXPECT_EQ(Storage::eventCount(earlier), std::optional<std::size_t>(2));
    FileSystem::Faults unreadable;
    unreadable.failReads = true;
    FileSystem::setFaults(unreadable);
    // A count that cannot be found out is nullopt, which callers can tell apart from a batch of
    // zero events.
    EXPECT_EQ(Storage::eventCount(earlier), std::nullopt);
}

TEST_F(StorageBatchFileTest, AFileWithoutAWholeEventIsDroppedAndItsIndexReused) {
    // The leftovers stop at four points: before the first byte, inside the opening text, right
    // after it, and inside the first event. None holds an event worth sending.
    for (const std::string& left :
         {std::string(), std::string("{ \"ba"), std::string(kOpening), kOpening + std::string("{\"ty")}) {
        SCOPED_TRACE(left);
        // The rounds share one write key, so the folder is emptied to keep the last round's file
        // from being picked up.
        std::filesystem::remove_all(eventsDirectory());
        std::filesystem::create_directories(eventsDirectory());
        std::ofstream(file("0-orbelan-events")) << left;
        auto storage = makeStorage();
        EXPECT_EQ(storage->readEventFiles(Storage::Constants::events), Files{});
        // The leftover is deleted, not finished as an empty batch, so no name of either kind
        // remains.
        EXPECT_EQ(fileNames(eventsDirectory()), std::vector<std::string>{});
        storage->write(Storage::Constants::events, storedEvent("b"));
        EXPECT_EQ(fileText(file("0-orbelan-events")), kOpening + textOf(storedEvent("b")));
    }
}

TEST_F(StorageBatchFileTest, AnIndexSavedBehindTheFilesMovesPastThem) {
    // A run killed after finishing file 0 and filling file 1, but before its index reached the suite.
    const auto c = storedEvent("c");
    const auto d = storedEvent("d");
    for (const bool eventFirst : {true, false}) {
        SCOPED_TRACE(eventFirst ? "an event first" : "a listing first");
        const std::string key = eventFirst ? "lag-event" : "lag-listing";
        const auto directory = eventsDirectory(key);
        std::filesystem::create_directories(directory);
        // The finished file is kept as a string so that the end of the loop can show that not one
        // byte of it changed.
        const std::string finished = kOpening + textOf(storedEvent("old")) + closing("2024-05-01T00:00:00.000Z", key);
        std::ofstream(directory / "0-orbelan-events.temp") << finished;
        std::ofstream(directory / "1-orbelan-events") << kOpening + textOf(c);
        // Nothing was ever saved for this key, so the stored index lags behind the files and the
        // storage has to work out the right one from the folder.
        auto storage = makeStorage(key);
        // Listing returns file 0 as it stands and finishes file 1 first, so both come back with
        // the finished name.
        const Files both{directory / "0-orbelan-events.temp", directory / "1-orbelan-events.temp"};
        if (eventFirst) {
            // The event joins file 1 instead of starting a second file 0.
            storage->write(Storage::Constants::events, d);
            EXPECT_EQ(fileText(directory / "1-orbelan-events"), kOpening + textOf(c) + "," + textOf(d));
            EXPECT_EQ(storage->readEventFiles(Storage::Constants::events), both);
        } else {
            EXPECT_EQ(storage->readEventFiles(Storage::Constants::events), both);
            storage->write(Storage::Constants::events, d);
            // File 1 was just finished by the listing, so the next free index is 2.
            EXPECT_EQ(fileText(directory / "2-orbelan-events"), kOpening + textOf(d));
        }
        EXPECT_EQ(fileText(directory / "0-orbelan-events.temp"), finished);
        EXPECT_TRUE(platform::readJson(fileText(directory / "1-orbelan-events.temp")).hasValue());
    }
}

TEST_F(StorageBatchFileTest, ListingSkipsHiddenAndOtherFilesAndSortsNamesAsText) {
    auto storage = makeStorage();
    storage->write(Storage::Constants::events, storedEvent("a"));  // creates the directory
    (void)storage->readEventFiles(Storage::Constants::events);
    // The first two are proper finished names. The hidden file has the right ending but starts
    // with a dot, and the last lacks the ending, so neither may be listed.
    for (const char* name : {"10-orbelan-events.temp", "2-orbelan-events.temp", ".hidden.temp", "notes.txt"}) {
        std::ofstream(file(name)) << "{}";
    }
    // Order is by characters, not by number: "10-" comes before "2-" because '1' sorts before '2'.
    EXPECT_EQ(storage->readEventFiles(Storage::Constants::events),
              (Files{file("0-orbelan-events.temp"), file("10-orbelan-events.temp"), file("2-orbelan-events.temp")}));
    storage->remove(file("10-orbelan-events.temp"));
    storage->remove(file("10-orbelan-events.temp"));  // already gone: ignored
    EXPECT_FALSE(std::filesystem::exists(file("10-orbelan-events.temp")));
}

TEST_F(StorageBatchFileTest, FinishingNeverReplacesAFinishedFile) {
    auto storage = makeStorage();
    storage->write(Storage::Constants::events, storedEvent("a"));
    // Left by a run that finished file 0 but stopped before it could save the index.
    std::ofstream(file("0-orbelan-events.temp")) << "{\"left\":true}";
    // With both 0 and 1 taken, the open file 0 has to move on twice and is finished under index 2.
    // Renaming onto a taken name would destroy a batch that was not sent yet.
    std::ofstream(file("1-orbelan-events.temp")) << "{\"left\":true}";
    const auto files = storage->readEventFiles(Storage::Constants::events);
    EXPECT_EQ(files,
              (Files{file("0-orbelan-events.temp"), file("1-orbelan-events.temp"), file("2-orbelan-events.temp")}));
    EXPECT_EQ(fileText(file("0-orbelan-events.temp")), "{\"left\":true}");
    EXPECT_EQ(fileText(file("1-orbelan-events.temp")), "{\"left\":true}");
    EXPECT_TRUE(fileText(file("2-orbelan-events.temp")).starts_with(kOpening));
}

TEST_F(StorageBatchFileTest, AFileThatHasItsClosingTextIsNeverAppendedTo) {
    const auto a = storedEvent("a");
    // A run that wrote the closing text and stopped before the rename.
    std::filesystem::create_directories(eventsDirectory());
    const auto finished = kOpening + textOf(a) + closing("2024-05-01T00:00:00.000Z");
    std::ofstream(file("0-orbelan-events")) << finished;
    auto storage = makeStorage();
    // File 0 already ends with its closing text. An event added after it would break the document,
    // so the storage leaves the file alone and starts file 1.
    storage->write(Storage::Constants::events, storedEvent("b"));
    EXPECT_EQ(fileText(file("1-orbelan-events")), kOpening + textOf(storedEvent("b")));
    // The listing gives it its finished name, unchanged.
    EXPECT_EQ(storage->readEventFiles(Storage::Constants::events),
              (Files{file("0-orbelan-events.temp"), file("1-orbelan-events.temp")}));
    EXPECT_EQ(fileText(file("0-orbelan-events.temp")), finished);
}

// A refused key still gives a usable storage object: the error is reported while it is made, and
// later writes and reads do nothing. A key has to work as a single folder name, which rules out
// empty text, the dot names and slashes.
TEST_F(StorageBatchFileTest, WriteKeyIsCheckedAndEscaped) {
    // Past 223 bytes the suite's file name, or the temporary name it is saved through, cannot be made.
    for (const std::string& refused :
         std::vector<std::string>{"", ".", "..", "a/b", "../up", std::string(224, 'k'), std::string(256, 'k')}) {
        SCOPED_TRACE(refused);
        std::vector<std::string> reported;
        auto storage =
            Storage::make(refused, [&](const AnyError& error, bool) { reported.push_back(error.description()); });
        EXPECT_EQ(reported, std::vector<std::string>{
                                R"(invalid("the write key cannot name a directory; nothing is stored for it"))"});
        EXPECT_TRUE(storage->eventsDirectory().empty());
        storage->write(Storage::Constants::events, storedEvent("a"));
        storage->write(Storage::Constants::userId, std::optional<std::string>("u"));
        // Reading a value gives nullopt, while the listing on the next line gives an empty list,
        // so callers need no special case for a refused key.
        EXPECT_EQ(storage->read<std::string>(Storage::Constants::userId), std::nullopt);
        EXPECT_EQ(storage->readEventFiles(Storage::Constants::events), Files{});
    }
    // These are the places where "../up" and "a/b" would have led if they had been joined to the
    // storage folder unchecked.
    EXPECT_FALSE(std::filesystem::exists(sandbox_.path() / "Documents" / "up"));
    EXPECT_FALSE(std::filesystem::exists(sandbox_.path() / "Documents" / "orbelan" / "a"));

    // The longest accepted key has to work for both of its uses, the settings file and the events
    // folder, so each is checked on disk.
    const std::string longest(223, 'k');
    auto kept = makeStorage(longest);
    kept->write(Storage::Constants::userId, std::optional<std::string>("u"));
    EXPECT_TRUE(std::filesystem::exists(
        platform::UserDefaults::suite(std::string(Storage::suiteNamePrefix) + longest).value()->path()));
    kept->write(Storage::Constants::events, storedEvent("a"));
    EXPECT_EQ(kept->readEventFiles(Storage::Constants::events),
              Files{eventsDirectory(longest) / "0-orbelan-events.temp"});

    // The key holds a quote and a backslash. Both are legal in a folder name but must be escaped
    // in the closing text, or the document would not parse. After parsing, the original key comes
    // back with the tag added.
    const std::string quoted = "k\"e\\y";
    auto storage = makeStorage(quoted);
    storage->write(Storage::Constants::events, storedEvent("a"));
    const auto files = storage->readEventFiles(Storage::Constants::events).value();
    ASSERT_EQ(files.size(), 1u);
    auto parsed = platform::readJson(fileText(files[0]));
    ASSERT_TRUE(parsed.hasValue());
    ASSERT_NE(parsed->ifObject(), nullptr);
    EXPECT_EQ(*parsed->ifObject()->at("writeKey").ifString(), quoted + platformTag());
}

TEST_F(StorageBatchFileTest, AnEventThatCannotBeEncodedIsSkipped) {
    // Nested deeper than a reader would take back.
    JSON deep = JSON(JSON::Object{});
    // Each pass wraps the value in one more array, giving 600 levels around an empty object.
    for (int level = 0; level < 600; ++level) deep = JSON(JSON::Array{deep});
    auto unwritable = storedEvent("deep");
    unwritable.context = deep;
    auto storage = makeStorage();
    storage->write(Storage::Constants::events, storedEvent("a"));
    storage->write(Storage::Constants::events, unwritable);
    storage->write(Storage::Constants::events, storedEvent("b"));
    // The failed event leaves nothing behind, not even its comma, so the events before and after
    // it are joined by a single one.
    EXPECT_EQ(fileText(file("0-orbelan-events")), kOpening + textOf(storedEvent("a")) + "," + textOf(storedEvent("b")));
}

}  // namespace
}  // namespace orbelan
