// VAST client options that leave limits out: each form must fail to compile, for a limit left out would be zero and
// a client made with it would refuse every document. FORM picks the form; without one, every limit is given and the
// file compiles.
#include <optional>

#include "orbelan/VAST/VastClientOptions.h"

#if FORM == 1
orbelan::VastClientOptions options{};
#elif FORM == 2
orbelan::VastClientOptions options;
#elif FORM == 3
orbelan::VastClientOptions options{5};
#elif FORM == 4
orbelan::VastClientOptions options{5, 5.0, 10.0};
#else
orbelan::VastClientOptions options{5, 5.0, 10.0, std::nullopt};
#endif
