/*
 * Supplies the version text that SDKSource::code writes when encoding, taken from sdkVersion().
 */
#include "orbelan/Models/OpenRTB/SDKSource.h"

#include "orbelan/Core/SDKVersion.h"

namespace orbelan {

std::string SDKSource::version() const { return sdkVersion(); }

}  // namespace orbelan
