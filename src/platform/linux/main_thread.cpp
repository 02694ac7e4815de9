#include "main_thread.h"

#include <glib.h>

#include <deque>
#include <mutex>

#include "guarded.h"

namespace norvo::gtk {
namespace {

struct Queue {
  std::mutex mutex;
  std::deque<std::function<void()>> tasks;
  bool scheduled = false;
};

Queue& queue() {
  static Queue* q = new Queue;  // lives for the process: tasks may arrive during exit
  return *q;
}

gboolean drain(gpointer) {
  Queue& q = queue();
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(q.mutex);
      if (q.tasks.empty()) {
        q.scheduled = false;
        return G_SOURCE_REMOVE;
      }
      task = std::move(q.tasks.front());
      q.tasks.pop_front();
    }
    guarded("a task on the main thread", task);
  }
}

}  // namespace

void queue_on_main(std::function<void()> task) {
  Queue& q = queue();
  std::lock_guard lock(q.mutex);
  q.tasks.push_back(std::move(task));
  if (!q.scheduled) {
    q.scheduled = true;
    // An idle source, never g_main_context_invoke: that one may run the task right here when
    // the main thread is not inside the loop.
    g_idle_add(drain, nullptr);
  }
}

}  // namespace norvo::gtk
