// A host program that embeds the Orbelan kit, as an app would.

#include <chrono>
#include <cstdlib>

#include "orbelan/Core/SDKVersion.h"
#include "orbelan/Utils/Helpers.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/system/Console.h"

namespace {

using orbelan::platform::DispatchQueue;
using orbelan::platform::RunLoop;

}  // namespace

int main() {
    // Work the kit hands to the main queue runs here, on the thread that runs main().
    bool greeted = false;
    auto worker = DispatchQueue::make("example.worker");
    worker->async([&greeted] {
        DispatchQueue::main()->async([&greeted] {
            orbelan::sdkPrint("Orbelan Universal SDK ", orbelan::sdkVersion());
            greeted = true;
        });
    });
    if (!RunLoop::main().runUntil([&] { return greeted; }, std::chrono::seconds(5))) return EXIT_FAILURE;

    orbelan::platform::Console::writeLine("Example host: platform layer running, main queue drained.");
    RunLoop::main().runUntilIdle(std::chrono::milliseconds(200));
    return EXIT_SUCCESS;
}
