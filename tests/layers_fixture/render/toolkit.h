#pragma once

#include <QImage>
#include "field/spinner_grid.h"
