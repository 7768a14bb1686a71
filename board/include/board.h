// The one header the firmware includes to reach the controller: register map,
// core services and the start-up HAL subset.
#pragma once

#include "g431_core.h"
#include "g431_hal.h"
#include "g431_register.h"
#include "g431_vectors.h"
