// Work for the GTK main thread: runs at once there, and is queued in order from elsewhere.
#pragma once

#include <functional>

namespace norvo::gtk {

// Records the calling thread as the main thread. Call once, before the loop runs.
void set_main_thread();
bool on_main_thread();

// On the main thread `task` runs now; from any other thread it is queued to the default main
// context and run there, tasks in the order in which they were queued.
void run_on_main(std::function<void()> task);

// Queued to the default main context from any thread, the main thread included: runs once
// the loop runs, in order with every other queued task.
void queue_on_main(std::function<void()> task);

}  // namespace norvo::gtk
