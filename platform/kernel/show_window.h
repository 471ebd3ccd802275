// How a window or a started program's first window is shown: ShowWindow's commands, which the
// process start-up record carries too.
#pragma once

constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOW = 5;
constexpr int SW_SHOWNA = 8;
