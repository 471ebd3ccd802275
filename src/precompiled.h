// Headers nearly every framework source includes, compiled once per build tree.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "object_model/exception/exception.h"
#include "object_model/memory/allocation.h"
#include "object_model/module.h"
#include "text/string.h"
#include "text/unicode/utf8.h"
#include "values/datetime.h"
#include "values/property_set.h"
#include "values/var.h"
