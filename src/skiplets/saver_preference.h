// The preference store the saver builds on (the interim one until the full store lands).
#pragma once

#include "skiplets/preference_interim.h"
