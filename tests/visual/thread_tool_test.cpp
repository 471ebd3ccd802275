// The dib's threaded blend through the blend jobs of the calling thread's tool set: the rows of
// each worker, the jobs' own arithmetic where the destination is clear and where the masks mark
// clear runs, and the same pixels whatever the number of workers.
// First: the thread's bases name the class `signal`, which <csignal> (through the test framework)
// would hide behind the C function of that name.
#include "draw2d/thread_tool.h"

#include <cstring>
#include <random>

#include "multithreading/forking_thread.h"
#include "multithreading/thread_registry.h"
#include "tests/support/waits.h"
#include "visual_fixture.h"

using namespace visual_fixture;

namespace {

template <class F>
void on_framework_thread(F body) {
  auto forked = fork(nullptr, std::move(body));
  ASSERT_TRUE(forked.is_set());
  ASSERT_EQ(forked->wait(bound).code(), 0);
}

// A region the size of the dibs with noisy alpha: clear, opaque and partly covered pixels.
smart_pointer<draw2d::dib> noisy(int32 cx, int32 cy, std::mt19937& random, bool destination) {
  auto d = make_dib(cx, cy);
  d->map();
  for (int32 y = 0; y < cy; ++y)
    for (int32 x = 0; x < cx; ++x) {
      const unsigned a = destination ? (random() % 5 == 0 ? 0 : 255) : (random() % 4 == 0 ? 0 : random() % 3 == 0 ? 255 : random() % 256);
      d->pixel_row(y)[x] = bgra(random() % (a + 1), random() % (a + 1), random() % (a + 1), a);
    }
  return d;
}

TEST(thread_tool, each_worker_blends_its_own_rows) {
  // Three jobs over ten rows, run one after the other: the rows each one wrote.
  auto source = make_dib(1, 10, bgra(0, 0, 0, 255)), destination = make_dib(1, 10, 0);
  source->map();
  destination->map();
  std::vector<int> writer(10, -1);
  for (int k = 0; k < 3; ++k) {
    draw2d::thread_tool job;
    job.step = 3, job.first_row = k, job.row_count = 10, job.width = 1;
    job.destination = reinterpret_cast<unsigned char*>(destination->pixel_row(0));
    job.source = reinterpret_cast<const unsigned char*>(source->pixel_row(0));
    job.source_stride = source->m_scan, job.destination_stride = destination->m_scan;
    source->fill(bgra(k + 1, 0, 0, 255));
    job.run();
    for (int r = 0; r < 10; ++r)
      if (writer[r] == -1 && (px(destination, 0, r) & 0xFF) == static_cast<uint32>(k + 1)) writer[r] = k;
  }
  EXPECT_EQ(writer, (std::vector<int>{0, 1, 2, 0, 1, 2, 0, 1, 2, 0}));
}

TEST(thread_tool, the_threaded_blend_runs_the_jobs_on_the_tools_with_their_arithmetic) {
  std::mt19937 random(7);
  auto source = noisy(37, 23, random, false), base = noisy(37, 23, random, true);
  source->build_opacity_masks();
  // One job over every row on this thread: what any number of workers must give.
  auto serial = [&](draw2d::dib* d, int opacity) {
    draw2d::thread_tool job;
    job.step = 1, job.row_count = 20, job.width = 30;
    job.destination = reinterpret_cast<unsigned char*>(d->pixel_row(1) + 2);
    job.source = reinterpret_cast<const unsigned char*>(source->pixel_row(0) + 1);
    job.opaque_mask = source->m_work.data() + 1;
    job.transparent_mask = source->m_work.data() + 37 * 23 + 1;
    job.mask_stride = 37, job.source_height = 23, job.source_stride = source->m_scan, job.destination_stride = d->m_scan;
    job.opacity = static_cast<unsigned char>(opacity);
    job.run();
  };
  bool ran = false;
  on_framework_thread([&] {
    ASSERT_NE(get_thread()->tools(), nullptr);
    for (const int opacity : {255, 128, 1}) {
      auto one = make_dib(37, 23), many = make_dib(37, 23);
      one->copy_from(base);
      many->copy_from(base);
      one->map();
      serial(one, opacity);
      ASSERT_TRUE(many->blend_threaded(2, 1, source, 1, 0, 30, 20, opacity));
      many->map();
      for (int32 y = 0; y < 23; ++y) ASSERT_EQ(std::memcmp(one->pixel_row(y), many->pixel_row(y), 37 * 4), 0) << opacity << " row " << y;
    }
    // The hand-computed cases. Over opaque 200: 200 × 127 / 256 + 64 = 163 (alpha 126 + 128); a clear run of the
    // source leaves the destination as it was; a source over a clear destination is copied, even
    // one whose colour bytes are not zero.
    auto d = make_dib(3, 1, bgra(200, 200, 200, 255)), s = make_dib(3, 1, bgra(64, 64, 64, 128));
    d->map();
    s->map();
    s->pixel_row(0)[1] = 0;
    d->pixel_row(0)[2] = bgra(50, 50, 50, 0);
    s->build_opacity_masks();
    ASSERT_TRUE(d->blend_threaded(0, 0, s, 0, 0, 3, 1, 255));
    EXPECT_EQ(px(d, 0, 0), bgra(163, 163, 163, 254));
    EXPECT_EQ(px(d, 1, 0), bgra(200, 200, 200, 255));
    EXPECT_EQ(px(d, 2, 0), bgra(64, 64, 64, 128));
    // Opacity 128 over clear: every byte 255 × 128 / 256 = 127; opacity 0 changes nothing.
    auto clear = make_dib(1, 1), white = make_dib(1, 1, 0xFFFFFFFFu);
    ASSERT_TRUE(clear->blend_threaded(0, 0, white, 0, 0, 1, 1, 128));
    EXPECT_EQ(px(clear, 0, 0), 0x7F7F7F7Fu);
    ASSERT_TRUE(clear->blend_threaded(0, 0, white, 0, 0, 1, 1, 0));
    EXPECT_EQ(px(clear, 0, 0), 0x7F7F7F7Fu);
    // The jobs are the thread's, made once and kept for its later blends.
    thread_toolset* jobs = draw2d::blend_toolset(get_thread(), get_thread()->tools());
    EXPECT_EQ(jobs, draw2d::blend_toolset(get_thread(), get_thread()->tools()));
    EXPECT_EQ(jobs->get_size(), get_thread()->tools()->get_count());
    EXPECT_EQ(get_thread()->toolsets().get_size(), 1);
    ran = true;
  });
  EXPECT_TRUE(ran);
  EXPECT_TRUE(wait_threads_quit(bound));
}

}  // namespace
