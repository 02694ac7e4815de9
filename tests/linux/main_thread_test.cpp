// Window operations from other threads are queued to the main loop and run there in order.
#include <glib.h>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "main_thread.h"

namespace norvo::gtk {
namespace {

TEST(MainThread, QueuedTasksRunOnTheMainLoopInOrder) {
  set_main_thread();
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  std::vector<int> seen;
  bool all_on_main = true;
  const auto main_id = std::this_thread::get_id();

  std::thread worker([&] {
    for (int i = 0; i < 500; ++i) {
      run_on_main([&, i] {
        all_on_main = all_on_main && std::this_thread::get_id() == main_id;
        seen.push_back(i);
      });
    }
    run_on_main([loop] { g_main_loop_quit(loop); });
  });
  // The worker may queue before the loop runs: nothing may run on the worker's thread.
  g_main_loop_run(loop);
  worker.join();
  g_main_loop_unref(loop);

  ASSERT_EQ(seen.size(), 500u);
  for (int i = 0; i < 500; ++i) EXPECT_EQ(seen[static_cast<std::size_t>(i)], i);
  EXPECT_TRUE(all_on_main);

  // On the main thread a task runs at once.
  bool ran = false;
  run_on_main([&] { ran = true; });
  EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace norvo::gtk
