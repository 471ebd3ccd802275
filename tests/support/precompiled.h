// Headers nearly every test program includes, compiled once per build tree.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "precompiled.h"
