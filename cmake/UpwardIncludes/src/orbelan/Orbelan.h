// Stands for the entry, so that the environments' neighbour include finds a file beside it.
#pragma once
