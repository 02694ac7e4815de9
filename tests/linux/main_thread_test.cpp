// Work from other threads is queued to the main loop and run there in order.
#include <glib.h>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "main_thread.h"

namespace norvo::gtk {
namespace {

TEST(MainThread, QueuedTasksRunOnTheMainLoopInOrder) {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  std::vector<int> seen;
  bool all_on_main = true;
  const auto main_id = std::this_thread::get_id();

  std::thread worker([&] {
    for (int i = 0; i < 500; ++i) {
      queue_on_main([&, i] {
        all_on_main = all_on_main && std::this_thread::get_id() == main_id;
        seen.push_back(i);
      });
    }
    queue_on_main([loop] { g_main_loop_quit(loop); });
  });
  // The worker may queue before the loop runs: nothing may run on the worker's thread.
  g_main_loop_run(loop);
  worker.join();
  g_main_loop_unref(loop);

  ASSERT_EQ(seen.size(), 500u);
  for (int i = 0; i < 500; ++i) EXPECT_EQ(seen[static_cast<std::size_t>(i)], i);
  EXPECT_TRUE(all_on_main);

  // Queued from the main thread too, a task waits for the loop.
  bool ran = false;
  queue_on_main([&] { ran = true; });
  EXPECT_FALSE(ran);
  for (int i = 0; i < 100 && !ran; ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace norvo::gtk
