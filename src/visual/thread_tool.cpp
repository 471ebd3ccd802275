// The row-interleaved blend job and the threads that run it.
#include "visual/thread_tool.h"

#include <cstring>
#include <thread>
#include <vector>

#include "draw2d/dib.h"

namespace draw2d {

// Composites 32-bit premultiplied pixels source-over, in place, with the rows shared out in turn:
// of three workers, worker 1 takes rows 1, 4, 7 and so on. blend_rows_threaded checks the region,
// maps both dibs and fills one tool per worker, alike but for first_row; tool 0 then runs on the
// calling thread and the rest on threads of their own. No two tools write the same row, so the
// pixels need no lock. run checks no bounds itself: width, row_count and the strides have to fit
// the buffers beforehand.
void thread_tool::run() {
  if (skip != 0 || opacity == 0 || destination == nullptr || source == nullptr) return;
  const unsigned o = opacity;
  for (int32 r = first_row; r < row_count; r += step) {
    unsigned char* d = destination + static_cast<std::ptrdiff_t>(r) * destination_stride;
    const unsigned char* s = source + static_cast<std::ptrdiff_t>(r) * source_stride;
    const unsigned char* om = opaque_mask != nullptr ? opaque_mask + static_cast<std::ptrdiff_t>(r) * mask_stride : nullptr;
    const unsigned char* tm = transparent_mask != nullptr ? transparent_mask + static_cast<std::ptrdiff_t>(r) * mask_stride : nullptr;
    int32 x = 0;
    while (x < width) {
      const unsigned char* sp = s + 4 * x;
      unsigned char* dp = d + 4 * x;
      const unsigned sa = sp[3], da = dp[3];
      // A nonzero mask byte is a run length: that many pixels from x on are skipped at once.
      if (tm != nullptr && tm[x] != 0) {
        x += tm[x];
        continue;
      }
      if (tm == nullptr && sa == 0) {
        ++x;
        continue;
      }
      if (o == 255) {
        if (om != nullptr && om[x] != 0 && tm != nullptr) {
          // Cut at the row's end: a run of 10 at x 95 of width 100 copies 5 pixels.
          const int32 run = std::min<int32>(om[x], width - x);
          std::memcpy(dp, sp, static_cast<std::size_t>(run) * 4);
          x += run;
          continue;
        }
        if (sa == 255 || da == 0) {
          std::memcpy(dp, sp, 4);
        } else {
          for (int k = 0; k < 4; ++k) dp[k] = static_cast<unsigned char>(dp[k] * (255 - sa) / 256 + sp[k]);
        }
      } else if (da != 0) {
        // The share the destination keeps once the source's alpha is scaled by the opacity: with
        // sa 200 and o 128 the source weighs 100 and w is 155, so a destination alpha of 255 ends
        // as 254.
        const unsigned w = 255 - (sa * o >> 8);
        for (int k = 0; k < 3; ++k) dp[k] = static_cast<unsigned char>((sp[k] * o + dp[k] * w) >> 8);
        dp[3] = static_cast<unsigned char>((da * w + sa * o) >> 8);
      } else {
        for (int k = 0; k < 4; ++k) dp[k] = static_cast<unsigned char>(sp[k] * o >> 8);
      }
      ++x;
    }
  }
}

bool blend_rows_threaded(dib* destination, int32 x, int32 y, dib* source, int32 x_src, int32 y_src, int32 cx, int32 cy,
                         int32 opacity, int32 workers) {
  if (destination == nullptr || source == nullptr || workers < 1 || cx <= 0 || cy <= 0 || x < 0 || y < 0 || x_src < 0 ||
      y_src < 0 || x + cx > destination->m_cx || y + cy > destination->m_cy || x_src + cx > source->m_cx ||
      y_src + cy > source->m_cy || opacity < 0 || opacity > 255)
    return false;
  destination->map();
  source->map();
  std::vector<thread_tool> tools(static_cast<std::size_t>(workers));
  for (int32 k = 0; k < workers; ++k) {
    thread_tool& t = tools[static_cast<std::size_t>(k)];
    t.step = workers;
    t.first_row = k;
    t.row_count = cy;
    t.width = cx;
    t.destination = reinterpret_cast<unsigned char*>(destination->pixel_row(y) + x);
    t.source = reinterpret_cast<const unsigned char*>(source->pixel_row(y_src) + x_src);
    t.mask_stride = source->m_cx;
    t.source_height = source->m_cy;
    t.source_stride = source->m_scan;
    t.destination_stride = destination->m_scan;
    t.opacity = static_cast<unsigned char>(opacity);
  }
  std::vector<std::thread> threads;
  // k is captured by value because the loop goes on changing it; tools already has its final size,
  // so its elements stay put until the joins.
  for (int32 k = 1; k < workers; ++k) threads.emplace_back([&tools, k] { tools[static_cast<std::size_t>(k)].run(); });
  tools[0].run();
  for (auto& t : threads) t.join();
  return true;
}

}  // namespace draw2d
