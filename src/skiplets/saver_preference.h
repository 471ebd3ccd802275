// The preference store and the music thread the saver builds on.
#pragma once

#include "skiplets/music.h"
#include "skiplets/preference.h"
