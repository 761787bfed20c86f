#pragma once

// FIXME: moved to res/; remove once every includer names res/dialog_template.h.
#include "res/dialog_template.h"
