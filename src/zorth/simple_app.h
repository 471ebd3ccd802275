// The simple application of the second layer.
#pragma once

#include "zorth/application.h"
