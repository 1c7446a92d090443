#include "platform/json/TapeInput.h"

#include "platform/json/TreeWorkspace.h"

namespace orbelan::platform::jsonread {

FirstRead readFromTape(std::string_view bytes, std::size_t readable, const JsonReadOptions& options,
                       FunctionRef<void(JsonInput& root)> visit) {
    Lease<TreeWorkspace> lease(bytes.size());
    TreeWorkspace& workspace = *lease;
    if (!workspace.parse(lease, bytes, readable, options.maxDepth)) return FirstRead::declined;
    Tape tape(workspace.parser, bytes, options.maxDepth);
    TapeContext context{tape, workspace.levels};
    JsonInput root = JsonInputAccess::make();
    JsonInputAccess::bind(root, context, tape.index);
    visit(root);
    // The whole document must have been read, as the on-demand reader checks it to its end.
    if (context.redo || tape.index != tape.after(1)) return FirstRead::redo;
    return FirstRead::done;
}

}  // namespace orbelan::platform::jsonread
