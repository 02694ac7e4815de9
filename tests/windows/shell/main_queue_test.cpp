#include "main_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <stdexcept>
#include <string>
#include <memory>
#include <thread>
#include <vector>

#include "pump.h"
#include "window.h"

namespace norvo::win {
namespace {

std::unique_ptr<MainQueue> make_queue() {
  auto queue = MainQueue::create();
  return queue ? std::move(*queue) : nullptr;
}

// Posted before the loop runs, from this and other threads, and while it runs: every task
// runs once, on this thread, each poster's tasks in the order it posted them.
TEST(MainQueue, EveryTaskRunsOnceInOrderOnTheMainThread) {
  auto queue = make_queue();
  ASSERT_NE(queue, nullptr);
  const auto main_thread = std::this_thread::get_id();
  constexpr int kThreads = 4;
  constexpr int kEach = 500;
  std::map<int, std::vector<int>> seen;  // poster -> sequence numbers, in the order run
  std::atomic<int> off_main{0};
  std::atomic<int> total{0};
  auto poster = [&](int who) {
    for (int i = 0; i < kEach; ++i) {
      ASSERT_TRUE(queue->post([&, who, i] {
        if (std::this_thread::get_id() != main_thread) ++off_main;
        seen[who].push_back(i);
        ++total;
      }));
    }
  };

  // Before any message is handled.
  poster(0);
  std::vector<std::thread> early;
  for (int t = 1; t <= kThreads; ++t) early.emplace_back(poster, t);
  for (auto& thread : early) thread.join();
  EXPECT_EQ(total.load(), 0);

  // And while the loop runs.
  std::vector<std::thread> late;
  for (int t = kThreads + 1; t <= 2 * kThreads; ++t) late.emplace_back(poster, t);
  const int expected = (2 * kThreads + 1) * kEach;
  const bool all = test::pump_until([&] { return total.load() >= expected; }, std::chrono::seconds(30));
  for (auto& thread : late) thread.join();
  ASSERT_TRUE(all);
  test::pump_until([] { return false; }, std::chrono::milliseconds(50));  // nothing more comes

  EXPECT_EQ(total.load(), expected);
  EXPECT_EQ(off_main.load(), 0);
  for (const auto& [who, order] : seen) {
    ASSERT_EQ(order.size(), static_cast<std::size_t>(kEach)) << "poster " << who;
    for (int i = 0; i < kEach; ++i) ASSERT_EQ(order[static_cast<std::size_t>(i)], i) << "poster " << who;
  }
}

// A task that handles messages itself (a window waiting for its engine) does not let the
// tasks queued after it run before it ends; a task that throws does not stop the others.
TEST(MainQueue, NestedPumpKeepsOrderAndAThrowingTaskStaysInside) {
  auto queue = make_queue();
  ASSERT_NE(queue, nullptr);
  std::vector<std::string> order;
  ASSERT_TRUE(queue->post([&] {
    order.push_back("first begins");
    ASSERT_TRUE(queue->post([&] { order.push_back("posted inside first"); }));
    EXPECT_FALSE(pump_messages_until([] { return false; }, std::chrono::milliseconds(100)));
    order.push_back("first ends");
  }));
  ASSERT_TRUE(queue->post([] { throw std::runtime_error("task failed"); }));
  ASSERT_TRUE(queue->post([&] { order.push_back("second"); }));
  ASSERT_TRUE(test::pump_until([&] { return order.size() == 4; }));
  EXPECT_EQ(order, (std::vector<std::string>{"first begins", "first ends", "second", "posted inside first"}));
}

// When the wake-up message cannot be posted the task is refused and let go at once: it
// neither waits in the queue forever nor runs later.
TEST(MainQueue, RefusedTaskIsReleasedNotKept) {
  auto queue = make_queue();
  ASSERT_NE(queue, nullptr);
  ASSERT_TRUE(DestroyWindow(queue->window()));  // PostMessage fails from now on
  auto token = std::make_shared<int>(1);
  std::weak_ptr<int> watch = token;
  bool ran = false;
  EXPECT_FALSE(queue->post([token = std::move(token), &ran] { ran = true; }));
  EXPECT_TRUE(watch.expired());
  test::pump_until([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_FALSE(ran);
  EXPECT_FALSE(queue->post({}));
}

}  // namespace
}  // namespace norvo::win
