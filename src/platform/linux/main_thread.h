// Work for the GTK main thread, queued in order: the application's post_to_main.
#pragma once

#include <functional>

namespace norvo::gtk {

// Queued to the default main context from any thread, the main thread included: runs once
// the loop runs, in order with every other queued task.
void queue_on_main(std::function<void()> task);

}  // namespace norvo::gtk
