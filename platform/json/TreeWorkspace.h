#pragma once

// The DOM parser and the scratch a read from simdjson's tape reuses per thread. Internal to the JSON
// reader's sources; not installed.

#include <simdjson.h>

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

#include "platform/json/JsonReadContext.h"
#include "platform/json/JsonReader.h"
#include "platform/json/TapeLevel.h"

namespace orbelan::platform::jsonread {

// The DOM parser and its padded copy of the input, reused per thread as the on-demand workspace is, for
// documents up to a larger size: a fresh parser costs a page fault for each page its tape first touches,
// which costs more than the parse itself, and only the pages a document touched stay resident.
struct TreeWorkspace {
    static constexpr std::size_t kReusedCapacity = 2 * 1024 * 1024;

    simdjson::dom::parser parser;
    std::string buffer;
    std::deque<TapeLevel> levels;
    bool inUse = false;

    // Keeps what an ordinary document needs; gives back what a very wide or deep one took.
    void trim() {
        if (levels.size() > kReusedLevels) levels.resize(kReusedLevels);
        for (TapeLevel& level : levels) {
            if (level.keys.capacity() > kReusedScratch) level = {};
            for (TapeShape& shape : level.shapes) {
                if (shape.keys.capacity() > kReusedScratch) shape = {};
            }
        }
    }

    // Parses the bytes, read where they lie when `readable` leaves simdjson's padding after them and from
    // the workspace's padded copy otherwise; false when the document needs the other reader.
    bool parse(Lease<TreeWorkspace>& lease, std::string_view bytes, std::size_t readable, std::size_t maxDepth) {
        for (TapeLevel& level : levels) level.forgetShapes();
        const char* text = bytes.data();
        if (readable < bytes.size() || readable - bytes.size() < kJsonReadPadding) {
            copyPadded(*this, bytes);
            text = buffer.data();
        }
        if (!sizeParser(lease, bytes.size(), maxDepth + 2)) return false;
        simdjson::dom::element root;
        if (parser.parse(text, bytes.size(), false).get(root) != simdjson::SUCCESS) return false;
        const char type = static_cast<char>(parser.doc.tape[1] >> 56);
        return type == '{' || type == '[';
    }
};

}  // namespace orbelan::platform::jsonread
