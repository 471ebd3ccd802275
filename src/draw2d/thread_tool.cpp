// The row-interleaved blend job.
#include "draw2d/thread_tool.h"

#include <algorithm>
#include <cstring>

namespace draw2d {

// Blends every step-th row, pixel by pixel, choosing between skipping, copying and mixing from the
// masks, the alphas and the overall opacity. blend_toolset finds or makes the set of such jobs for
// a thread. Jobs share the destination without locking, so their rows must not overlap: with step
// 4, first_row 1 and row_count 10, one job takes rows 1, 5 and 9. The step must be positive or the
// loop never ends.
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
      // A mask entry is the length of the clear run starting here; 0 means the pixel needs work.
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
          // Clamped because the run may reach past the blended width.
          const int32 run = std::min<int32>(om[x], width - x);
          std::memcpy(dp, sp, static_cast<std::size_t>(run) * 4);
          x += run;
          continue;
        }
        if (sa == 255 || da == 0) {
          std::memcpy(dp, sp, 4);
        } else {
          // Source colours are already multiplied by alpha: source 100 at alpha 128 over 200 gives
          // 200 * 127 / 256 + 100 = 199.
          for (int k = 0; k < 4; ++k) dp[k] = static_cast<unsigned char>(dp[k] * (255 - sa) / 256 + sp[k]);
        }
      } else if (da != 0) {
        // With alpha and opacity both 128, the source weighs 64 and the destination keeps 191.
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

thread_toolset* blend_toolset(thread* caller, thread_tools* tools) {
  if (caller == nullptr || tools == nullptr) return nullptr;
  smart_pointer_array<thread_toolset>& sets = caller->toolsets();
  for (int32 i = 0; i < sets.get_size(); ++i) {
    thread_toolset* set = sets[i].get();
    // The first job's type stands for the whole set, so an empty set never matches.
    if (set != nullptr && set->m_tools == tools && set->get_size() > 0 && dynamic_cast<thread_tool*>(set->element_at(0).get()) != nullptr)
      return set;
  }
  smart_pointer<thread_toolset> made = create_thread_toolset<thread_tool>(tools);
  sets.add(made.get());
  return made.get();
}

}  // namespace draw2d
