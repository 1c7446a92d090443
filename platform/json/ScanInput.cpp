#include "platform/json/ScanInput.h"

namespace orbelan::platform::jsonread {

FirstRead readFromScan(std::string_view bytes, const JsonReadOptions& options,
                       FunctionRef<void(JsonInput& root)> visit) {
    ScanReader reader(bytes, options.maxDepth);
    reader.skipSpace();
    const char* const root = reader.at();
    const char first = reader.byteAt(root);
    if (first != '{' && first != '[') return FirstRead::declined;  // a fragment, or no document
    JsonInput input = JsonInputAccess::make();
    JsonInputAccess::bind(input, reader, root);
    visit(input);
    // The whole document must have been read, as the on-demand reader checks it to its end.
    if (reader.failed() || reader.at() == root || !reader.atEnd()) return FirstRead::redo;
    return FirstRead::done;
}

}  // namespace orbelan::platform::jsonread
