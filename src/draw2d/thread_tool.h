// draw2d::thread_tool: the job a worker of the calling thread's tool set runs for the dib's
// threaded blend: the rows first_row, first_row + step, ... of one premultiplied region blended
// onto another, opaque runs copied and clear runs skipped by the source's opacity masks.
#pragma once

#include <cstdint>

#include "multithreading/tool_thread.h"

namespace draw2d {

class thread_tool : public ::thread_tool {
public:
  explicit thread_tool(quelm::application* app = nullptr) : object(app), ::thread_tool(app) {}
  void run() override;

  int32 step = 1;
  int32 first_row = 0;
  int32 row_count = 0;
  int32 start_offset = 0;
  int32 width = 0;
  unsigned char* destination = nullptr;
  const unsigned char* source = nullptr;
  const unsigned char* opaque_mask = nullptr;
  const unsigned char* transparent_mask = nullptr;
  int32 mask_stride = 0;
  int32 source_height = 0;
  uint32 skip = 0;
  int32 source_stride = 0;
  int32 destination_stride = 0;
  unsigned char opacity = 255;
};

// The thread's set of blend jobs, one per worker of its tools, made on first use and kept among the
// thread's tool sets for its later blends.
thread_toolset* blend_toolset(thread* caller, thread_tools* tools);

}  // namespace draw2d
