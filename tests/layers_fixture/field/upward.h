#pragma once

// Reaches up into the panel: the layer check must refuse this.
#include "panel/main_dlg.h"
