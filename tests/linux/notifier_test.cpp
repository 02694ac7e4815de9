// Notifications against a real notification server on a private session bus: nothing waits
// for the server, a server that does not answer cannot make the queue grow, and its signals
// run and forget the click.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "services.h"

namespace norvo::gtk {
namespace {

// The server takes this well-known name and serves this object path; the interface carries the
// same name, and emit() sends its signals from this path and interface.
constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
// The introspection data declares only the two methods on_call answers. on_call reads child 3 of
// Notify's arguments as the summary and child 4 as the body.
constexpr const char* kXml = R"(<node><interface name="org.freedesktop.Notifications">
  <method name="GetCapabilities"><arg type="as" direction="out"/></method>
  <method name="Notify">
    <arg type="s"/><arg type="u"/><arg type="s"/><arg type="s"/><arg type="s"/><arg type="as"/>
    <arg type="a{sv}"/><arg type="i"/><arg type="u" direction="out"/>
  </method>
</interface></node>)";

// Runs the main loop until `done` or two seconds have passed; whether `done` came true.
bool spin_until(const std::function<bool()>& done, gint64 ms = 2000) {
  // The monotonic clock counts microseconds, so the default 2000 ms gives a deadline 2,000,000 µs
  // ahead.
  const gint64 deadline = g_get_monotonic_time() + ms * 1000;
  while (!done()) {
    if (g_get_monotonic_time() > deadline) return false;
    // A non-blocking iteration returns even when nothing is pending, so the deadline check still
    // runs. The 1 ms sleep keeps the loop from polling without pause.
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
  return true;
}

// The server, on a connection of its own: it answers Notify at once or holds the answers.
struct Server {
  // The server has its own connection rather than sharing the notifier's, so the notifier's calls
  // reach it through the bus from another peer.
  GDBusConnection* bus = nullptr;
  // Holds the registration id from register_object, which the destructor needs to unregister the
  // object.
  guint object = 0;
  // When false, on_call keeps each Notify unanswered in held, so the server behaves as one that
  // never replies.
  bool answer = true;
  // Reported by GetCapabilities in this order. The markup test appends "body-markup".
  std::vector<std::string> caps{"actions", "body"};
  // Holds one entry per Notify received, in arrival order, whether the call was answered or held.
  std::vector<std::string> summaries;
  std::vector<std::string> bodies;
  // Calls still waiting for a reply. Only answer_held returns them, and the destructor calls it
  // before it closes the connection.
  std::vector<GDBusMethodInvocation*> held;
  // The id given to the next answered Notify, raised after each answer; the click test reads
  // next_id - 1 as the id of its own notification.
  guint32 next_id = 7;

  Server() {
    GError* error = nullptr;
    // GTestDBus points DBUS_SESSION_BUS_ADDRESS at the private bus it started. The message-bus
    // flag makes the connection register with that bus before it returns.
    bus = g_dbus_connection_new_for_address_sync(
        g_getenv("DBUS_SESSION_BUS_ADDRESS"),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_assert_no_error(error);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kXml, &error);
    g_assert_no_error(error);
    // Only the method-call handler is set; the interface has no properties to get or set.
    static const GDBusInterfaceVTable vtable{on_call, nullptr, nullptr, {}};
    // Passing this as user data lets the static on_call reach the Server, so the object has to
    // outlive the registration that the destructor ends.
    object = g_dbus_connection_register_object(bus, kPath, node->interfaces[0], &vtable, this, nullptr, &error);
    g_assert_no_error(error);
    g_dbus_node_info_unref(node);
    // The name is requested synchronously, so the server owns it before the constructor returns
    // and any notifier created afterwards finds it.
    GVariant* owned = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  g_variant_new("(su)", kName, 4u), G_VARIANT_TYPE("(u)"),
                                                  G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    g_assert_no_error(error);
    g_variant_unref(owned);
  }
  // The destructor answers held calls first, so no invocation is left unreturned when the object
  // is unregistered and the connection closes.
  ~Server() {
    answer_held();
    g_dbus_connection_unregister_object(bus, object);
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
  }

  void answer_held() {
    // Each held call gets a fresh id, in the order it was held.
    for (GDBusMethodInvocation* call : held) g_dbus_method_invocation_return_value(call, g_variant_new("(u)", next_id++));
    held.clear();
  }
  void emit(const char* signal, GVariant* parameters) {
    // A null destination broadcasts the signal, so any subscriber on the bus receives it.
    g_dbus_connection_emit_signal(bus, nullptr, kPath, kName, signal, parameters, nullptr);
    // The flush makes sure the signal has left this connection before the test starts spinning its
    // own loop.
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  }

  // The interface name and the object path are ignored. Any method other than GetCapabilities is
  // handled as Notify.
  static void on_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                      GVariant* parameters, GDBusMethodInvocation* call, gpointer data) {
    auto* self = static_cast<Server*>(data);
    if (g_strcmp0(method, "GetCapabilities") == 0) {
      GVariantBuilder caps;
      g_variant_builder_init(&caps, G_VARIANT_TYPE("as"));
      for (const auto& cap : self->caps) g_variant_builder_add(&caps, "s", cap.c_str());
      g_dbus_method_invocation_return_value(call, g_variant_new("(as)", &caps));
      return;
    }
    const char* summary = nullptr;
    const char* body = nullptr;
    // "&s" borrows the string from parameters; emplace_back copies it into a std::string before
    // parameters goes away.
    g_variant_get_child(parameters, 3, "&s", &summary);
    g_variant_get_child(parameters, 4, "&s", &body);
    self->summaries.emplace_back(summary);
    self->bodies.emplace_back(body);
    if (self->answer) g_dbus_method_invocation_return_value(call, g_variant_new("(u)", self->next_id++));
    else self->held.push_back(call);
  }
};

// One private bus serves the whole suite: it starts before the first test and stops after the last
// one.
class Notifications : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus_);
  }
  static void TearDownTestSuite() {
    g_test_dbus_stop(bus_);
    g_object_unref(bus_);
  }
  // Fifty non-blocking iterations with no sleep give pending replies to cancelled calls the chance
  // to arrive while the bus is still up.
  void TearDown() override {
    // Cancelled calls still report back once.
    for (int i = 0; i < 50; ++i) g_main_context_iteration(nullptr, FALSE);
  }

  // Each test gets its own AppLink, with main_thread set to the calling thread, which is the
  // thread that spins the loop here.
  std::shared_ptr<shell::detail::AppLink> link() {
    auto link = std::make_shared<shell::detail::AppLink>();
    link->main_thread = std::this_thread::get_id();
    return link;
  }

  static GTestDBus* bus_;
};
GTestDBus* Notifications::bus_ = nullptr;

TEST_F(Notifications, ASilentServerHoldsAFewCallsAndABoundedQueue) {
  Server server;
  // From here on the server holds every Notify unanswered.
  server.answer = false;
  {
    DbusNotifier notifier(link(), "Norvo", "ru.norvo.desktop", "");
    // The first call must reach the server before the timer starts, so the remaining 99 calls are
    // made with one call already outstanding.
    ASSERT_TRUE(notifier.show({"n0", ""}, nullptr).ok());
    ASSERT_TRUE(spin_until([&] { return server.summaries.size() == 1; }));
    const gint64 start = g_get_monotonic_time();
    // None of these 99 calls gets an answer, yet together they must return within half a second.
    for (int i = 1; i < 100; ++i) {
      ASSERT_TRUE(notifier.show({"n" + std::to_string(i), ""}, nullptr).ok());
    }
    EXPECT_LT(g_get_monotonic_time() - start, G_USEC_PER_SEC / 2) << "show() waited for the server";

    // While nothing is answered, exactly max_in_flight calls reach the server, and for 300 ms more
    // none arrive.
    ASSERT_TRUE(spin_until([&] { return server.summaries.size() == DbusNotifier::max_in_flight; }));
    EXPECT_FALSE(spin_until([&] { return server.summaries.size() > DbusNotifier::max_in_flight; }, 300));
    // Answered, the server gets the rest: what waited beyond the bound, the oldest, is gone.
    while (spin_until([&] { return !server.held.empty(); }, 300)) server.answer_held();
    // Only the first max_in_flight calls and the last max_waiting calls reach the server. With a
    // bound of 3 and 10 waiting, the summaries would be n0 to n2 followed by n90 to n99.
    const std::size_t kept = DbusNotifier::max_in_flight + DbusNotifier::max_waiting;
    ASSERT_EQ(server.summaries.size(), kept);
    for (std::size_t i = 0; i < DbusNotifier::max_in_flight; ++i) EXPECT_EQ(server.summaries[i], "n" + std::to_string(i));
    EXPECT_EQ(server.summaries[DbusNotifier::max_in_flight], "n" + std::to_string(100 - DbusNotifier::max_waiting));
    EXPECT_EQ(server.summaries.back(), "n99");
    // Even after the queue has dropped calls, a new show still reaches the server. It is left
    // held, so the notifier is destroyed while that call is unanswered.
    ASSERT_TRUE(notifier.show({"late", ""}, nullptr).ok());
    ASSERT_TRUE(spin_until([&] { return !server.held.empty(); }));
  }
  // The notifier is gone with a call unanswered: the answer finds nothing to run.
  server.answer_held();
  // The loop runs for 100 ms so the late reply is delivered and handled.
  spin_until([] { return false; }, 100);
}

TEST_F(Notifications, TheDefaultActionRunsTheClickUntilTheNotificationCloses) {
  Server server;
  // With body-markup advertised, the notifier escapes the body: <, > and & arrive as entities.
  server.caps.push_back("body-markup");
  DbusNotifier notifier(link(), "Norvo", "ru.norvo.desktop", "");
  int clicks = 0;
  ASSERT_TRUE(notifier.show({"title", "<b>a & b</b>"}, [&] { ++clicks; }).ok());
  ASSERT_TRUE(spin_until([&] { return server.bodies.size() == 1; }));
  EXPECT_EQ(server.bodies[0], "&lt;b&gt;a &amp; b&lt;/b&gt;");
  // Only one Notify has been answered, so this is its id.
  const guint32 id = server.next_id - 1;

  // Neither of the first two signals may count, one for another id and one for a non-default
  // action; only the third should raise clicks.
  server.emit("ActionInvoked", g_variant_new("(us)", id + 1, "default"));  // another's
  server.emit("ActionInvoked", g_variant_new("(us)", id, "other"));
  server.emit("ActionInvoked", g_variant_new("(us)", id, "default"));
  ASSERT_TRUE(spin_until([&] { return clicks == 1; }));
  // Once the notification is closed (reason 2), a later default action for the same id no longer
  // runs the click.
  server.emit("NotificationClosed", g_variant_new("(uu)", id, 2u));
  server.emit("ActionInvoked", g_variant_new("(us)", id, "default"));
  EXPECT_FALSE(spin_until([&] { return clicks > 1; }, 300));
}

}  // namespace
}  // namespace norvo::gtk
