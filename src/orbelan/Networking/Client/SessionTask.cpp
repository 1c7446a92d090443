/*
 * Hands the URL session the stored request_ rather than the moved-from parameter, which relies on
 * request_ being declared before task_.
 */
#include "orbelan/Networking/Client/SessionTask.h"

namespace orbelan {

SessionTask::SessionTask(const std::shared_ptr<platform::URLSession>& session, platform::URLRequest request,
                         const std::optional<std::filesystem::path>& file)
    : request_(std::move(request)),
      session_(session),
      task_(file ? session->uploadTask(request_, *file) : session->dataTask(request_)) {}

}  // namespace orbelan
