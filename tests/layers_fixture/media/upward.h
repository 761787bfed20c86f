#pragma once

// Recording knows frames, not the program that draws them: the layer check must refuse this.
#include "app/torvelle_app.h"
