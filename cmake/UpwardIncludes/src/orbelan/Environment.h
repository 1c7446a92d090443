// The environments naming the entry beside them by its bare name: the layering check must report it.
#pragma once

#include "Orbelan.h"
