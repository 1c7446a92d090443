#pragma once

namespace orbelan::platform {

/// Marks the process as an app extension, which has no shared application. For tests: a host process is
/// never one, so this stays out of the installed headers.
void setAppExtension(bool isAppExtension);

}  // namespace orbelan::platform
