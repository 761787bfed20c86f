#pragma once

// The general tools know nothing of the program: the layer check must refuse this.
#include "field/spinner_grid.h"
