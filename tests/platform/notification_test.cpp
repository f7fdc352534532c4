// Desktop notifications over a private D-Bus session bus: the notification
// reaches a notification server (this test plays it) with the program's
// name, its texts and a default action; the server's ActionInvoked signal
// comes back to the window as its click message; a server that never
// answers, no server and no bus end in the failure message, and the caller
// never waits.
#include <gio/gio.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/notification.h"
#include "platform/windowmessage.h"
#include "support/sandbox.h"
#include "support/sessionbus.h"

namespace pos::test {
namespace {

// Message ids for the recorded window poster; the tests only compare them, so they just have to
// differ.
constexpr unsigned kClick = 0x8121;
constexpr unsigned kFailed = 0x8122;

// Introspection data for the server side: Notify takes the eight arguments of the freedesktop
// notification call (app name, replaced id, icon, summary, body, actions, hints, timeout) and
// returns the id; the two signals let ActionInvoked be emitted.
const char kServerXml[] =
    "<node><interface name='org.freedesktop.Notifications'>"
    "<method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
    "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='as' direction='in'/><arg type='a{sv}' direction='in'/><arg type='i' direction='in'/>"
    "<arg type='u' direction='out'/></method>"
    "<method name='GetCapabilities'><arg type='as' direction='out'/></method>"
    "<signal name='ActionInvoked'><arg type='u'/><arg type='s'/></signal>"
    "<signal name='NotificationClosed'><arg type='u'/><arg type='u'/></signal>"
    "</interface></node>";

// A notification server on the bus, on a thread of its own. With
// `answering` false it takes the calls and never answers them.
class NotificationServer {
 public:
  // What one Notify call carried; the icon, replaced id and hints are read but not kept.
  struct Received {
    std::string appName, summary, body;
    std::vector<std::string> actions;
    int timeout = 0;
  };

  // Waits up to 10 s for Run to connect, try for the name and build its loop; if that never
  // happens, it returns anyway and owned() stays false.
  NotificationServer(const std::string& address, bool answering) : answering_(answering) {
    context_ = g_main_context_new();
    thread_ = std::thread([this, address] { Run(address); });
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait_for(lock, std::chrono::seconds(10), [this] { return started_; });
  }
  // The quit is posted to the server's own context so the loop stops on its thread; join then
  // waits for Run to let go of the held calls and the connection before the context is released.
  ~NotificationServer() {
    if (loop_) {
      g_main_context_invoke(
          context_,
          [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
          },
          loop_);
    }
    thread_.join();
    g_main_context_unref(context_);
  }

  bool owned() {
    std::lock_guard<std::mutex> lock(mutex_);
    return owned_;
  }
  std::vector<Received> received() {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }
  // Polls for at least n received calls, for up to 10 s.
  bool WaitReceived(std::size_t n) {
    return WaitFor([&] { return received().size() >= n; }, std::chrono::seconds(10));
  }

  // Emits ActionInvoked(id, action), as a desktop does on a click.
  void Click(guint32 id, const std::string& action) {
    // Carries the signal data to the server thread; it is deleted by the destroy callback given to
    // the invoke.
    struct Args {
      NotificationServer* self;
      guint32 id;
      std::string action;
    };
    g_main_context_invoke_full(
        context_, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* a = static_cast<Args*>(data);
          // A null destination broadcasts the signal, as a desktop does, so any listener on the
          // bus, the code under test included, can receive it.
          g_dbus_connection_emit_signal(a->self->connection_, nullptr, "/org/freedesktop/Notifications",
                                        "org.freedesktop.Notifications", "ActionInvoked",
                                        g_variant_new("(us)", a->id, a->action.c_str()), nullptr);
          return G_SOURCE_REMOVE;
        },
        new Args{this, id, action}, [](gpointer data) { delete static_cast<Args*>(data); });
  }

 private:
  void Run(const std::string& address) {
    // Making the context the thread default ties the connection and its dispatch to this thread's
    // loop, not the global default context.
    g_main_context_push_thread_default(context_);
    GError* error = nullptr;
    // As a message-bus client the connection registers with the bus and gets a unique name, which
    // RequestName needs. On failure connection_ stays null and owned_ false, but the loop is still
    // built so the destructor can stop it.
    connection_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kServerXml, nullptr);
    if (connection_) {
      static const GDBusInterfaceVTable vtable = {
          [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
             GDBusMethodInvocation* invocation, gpointer data) {
            static_cast<NotificationServer*>(data)->OnCall(method, parameters, invocation);
          },
          nullptr, nullptr, {}};
      // The object is registered before the name is requested, so a Notify that comes right after
      // ownership finds a handler.
      g_dbus_connection_register_object(connection_, "/org/freedesktop/Notifications", info->interfaces[0], &vtable,
                                        this, nullptr, nullptr);
      // No reply within 5 s leaves result 0, which counts as not owning the name.
      GVariant* reply = g_dbus_connection_call_sync(
          connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
          g_variant_new("(su)", "org.freedesktop.Notifications", 4u /* DO_NOT_QUEUE */), G_VARIANT_TYPE("(u)"),
          G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
      guint32 result = 0;
      if (reply) {
        g_variant_get(reply, "(u)", &result);
        g_variant_unref(reply);
      }
      std::lock_guard<std::mutex> lock(mutex_);
      owned_ = result == 1;  // PRIMARY_OWNER
    }
    g_clear_error(&error);
    // loop_ is set before started_ is signalled, so once the constructor returns after the signal,
    // the destructor finds a loop to quit.
    loop_ = g_main_loop_new(context_, FALSE);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      started_ = true;
    }
    ready_.notify_all();
    g_main_loop_run(loop_);
    // The silent server's pending calls are released only after the loop stops, so they stay
    // unanswered for the whole test.
    for (GDBusMethodInvocation* held : held_) g_object_unref(held);
    g_main_loop_unref(loop_);
    if (connection_) {
      g_dbus_connection_close_sync(connection_, nullptr, nullptr);
      g_object_unref(connection_);
    }
    g_dbus_node_info_unref(info);
  }

  void OnCall(const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation) {
    // Answered even by the silent server, so only Notify goes without a reply.
    if (std::string(method) == "GetCapabilities") {
      const gchar* caps[] = {"actions", "body", nullptr};
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
      return;
    }
    Received r;
    const gchar *app, *icon, *summary, *body;
    guint32 replaces = 0;
    GVariantIter* actions = nullptr;
    GVariant* hints = nullptr;
    // The &s strings are borrowed from parameters and are copied into r before the handler
    // returns; @a{sv} takes a reference to hints, hence the unref below.
    g_variant_get(parameters, "(&su&s&s&sas@a{sv}i)", &app, &replaces, &icon, &summary, &body, &actions, &hints,
                  &r.timeout);
    r.appName = app;
    r.summary = summary;
    r.body = body;
    const gchar* action = nullptr;
    while (g_variant_iter_next(actions, "&s", &action)) r.actions.push_back(action);
    g_variant_iter_free(actions);
    g_variant_unref(hints);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      received_.push_back(r);
    }
    // Silent mode: the call is recorded and a reference kept so it stays pending; the caller has
    // to give up on its own timeout.
    if (!answering_) {
      held_.push_back(G_DBUS_METHOD_INVOCATION(g_object_ref(invocation)));
      return;
    }
    // The id is 41 plus the calls received so far, counted after this one was added: the first
    // Notify gets 42, which the click test expects.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", static_cast<guint32>(41 + received().size())));
  }

  bool answering_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* connection_ = nullptr;
  std::vector<GDBusMethodInvocation*> held_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable ready_;
  bool started_ = false;
  bool owned_ = false;
  std::vector<Received> received_;
};

class NotificationTest : public ProgramDirTest {
 protected:
  // One message posted to a window; the poster's last argument is not recorded because no test
  // reads it.
  struct Posted {
    void* window;
    unsigned message;
    std::uintptr_t wParam;
  };

  // Saves the session bus address so each test can point the code at its own private bus and
  // TearDown can restore it; the poster only records messages.
  void SetUp() override {
    ProgramDirTest::SetUp();
    const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    hadAddress_ = old != nullptr;
    oldAddress_ = old ? old : "";
    pos::platform::SetWindowMessagePoster(
        [this](pos::platform::WindowHandle w, unsigned message, std::uintptr_t wParam, std::intptr_t) {
          std::lock_guard<std::mutex> lock(mutex_);
          posted_.push_back({w, message, wParam});
          return true;
        });
  }
  void TearDown() override {
    pos::platform::SetWindowMessagePoster(nullptr);
    if (hadAddress_) {
      setenv("DBUS_SESSION_BUS_ADDRESS", oldAddress_.c_str(), 1);
    } else {
      unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    ProgramDirTest::TearDown();
  }

  std::vector<Posted> posted() {
    std::lock_guard<std::mutex> lock(mutex_);
    return posted_;
  }
  // Polls until a message with this id has been posted, up to the given time.
  bool WaitPosted(unsigned message, std::chrono::milliseconds timeout) {
    return WaitFor(
        [&] {
          for (const Posted& p : posted())
            if (p.message == message) return true;
          return false;
        },
        timeout);
  }

  // The tag is what the click or failure message carries as its wParam; the address of window_ is
  // used only to identify the window.
  pos::platform::DesktopNotification Notification(std::uintptr_t tag) {
    pos::platform::DesktopNotification n;
    n.summary = "新订单 #17 · 测试小馆";
    n.body = "订单号 E202612120001\n金额 ￥33.50";
    n.window = &window_;
    n.clickMessage = kClick;
    n.failedMessage = kFailed;
    n.tag = tag;
    return n;
  }

  // Hands over and measures how long the caller was held.
  std::chrono::milliseconds Show(const pos::platform::DesktopNotification& n) {
    const auto start = std::chrono::steady_clock::now();
    pos::platform::ShowDesktopNotification(n);
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  }

  int window_ = 0;
  std::mutex mutex_;
  std::vector<Posted> posted_;
  bool hadAddress_ = false;
  std::string oldAddress_;
};

TEST_F(NotificationTest, TheNotificationReachesTheServerAndItsClickComesBack) {
  SessionBus bus;
  ASSERT_TRUE(bus.Start());
  setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
  NotificationServer server(bus.address(), true);
  ASSERT_TRUE(server.owned());

  // Tag 7 has to come back as the click message's wParam.
  Show(Notification(7));
  ASSERT_TRUE(server.WaitReceived(1)) << "waited for Notify at the server";
  const NotificationServer::Received r = server.received().front();
  EXPECT_EQ(r.appName, "墨凡托接单软件");
  EXPECT_EQ(r.summary, "新订单 #17 · 测试小馆");
  EXPECT_EQ(r.body, "订单号 E202612120001\n金额 ￥33.50");
  EXPECT_EQ(r.actions, (std::vector<std::string>{"default", "查看订单"}));
  EXPECT_EQ(r.timeout, -1);

  // the server answered id 42; a click on another notification is not ours
  server.Click(99, "default");
  // 42 is the id the answering server gave to this first Notify.
  server.Click(42, "default");
  ASSERT_TRUE(WaitPosted(kClick, std::chrono::milliseconds(5000))) << "waited for the click message";
  const std::vector<Posted> p = posted();
  // Exactly one message: the click on 99 posted nothing, and no failure message came either.
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].window, &window_);
  EXPECT_EQ(p[0].wParam, 7u);
}

// The ways a notification cannot be shown; each ends in the failure
// message for the window, and none holds the caller.
TEST_F(NotificationTest, NoBusNoServerOrASilentServerEndInTheFailureMessage) {
  enum class Peer { kNoBus, kNoServer, kSilentServer };
  struct Case {
    const char* what;
    Peer peer;
  };
  for (const Case& c : {Case{"no bus at the address", Peer::kNoBus}, Case{"no notification server", Peer::kNoServer},
                        Case{"a server that never answers", Peer::kSilentServer}}) {
    SCOPED_TRACE(c.what);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Cleared per case, since the fixture and its record outlive each loop pass.
      posted_.clear();
    }
    // Declared in the loop, so each case's bus goes away at the end of its pass.
    SessionBus bus;
    std::unique_ptr<NotificationServer> server;
    if (c.peer == Peer::kNoBus) {
      // Points at a socket path that nothing listens on.
      setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + Path("no-bus-here")).c_str(), 1);
    } else {
      ASSERT_TRUE(bus.Start());
      setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
      if (c.peer == Peer::kSilentServer) {
        server = std::make_unique<NotificationServer>(bus.address(), false);
        ASSERT_TRUE(server->owned());
      }
    }
    // the connection of the case before went with its bus: the next one
    // is made again, at this case's address
    EXPECT_LT(Show(Notification(3)).count(), 100);
    // Eight seconds leaves a margin over the call time-out, which decides when the silent case
    // ends.
    ASSERT_TRUE(WaitPosted(kFailed, std::chrono::milliseconds(8000)))
        << "waited for the failure message (3 s call time-out)";
    if (server) {
      // The silent server got the Notify exactly once: the failure comes from waiting, not from a
      // call that never arrived.
      EXPECT_EQ(server->received().size(), 1u);
    }
    const std::vector<Posted> p = posted();
    // Exactly one message, the failure, carrying tag 3.
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].wParam, 3u);
  }
}

}  // namespace
}  // namespace pos::test
