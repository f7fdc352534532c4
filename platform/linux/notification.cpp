// The desktop notification seam on Linux: org.freedesktop.Notifications on
// the session D-Bus, driven by GDBus from a thread of its own.
//
// Sections: the replaceable handler · the notification thread · connecting
// · notifying · the server's signals.
//
// The thread runs its own GLib main context; every call on the bus is
// asynchronous and its answer (or its time-out) comes back on that thread.
// Other threads hand notifications over through a locked queue and an
// eventfd that wakes the loop. Notifications handed over while the
// connection is being made wait in a queue; a connection the bus closed is
// made again for the next one.
#include "platform/notification.h"

#include <gio/gio.h>
#include <glib-unix.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "tool/logging.h"
#include "tool/workers.h"

namespace pos::platform {
namespace {

// ---------------------------------------------------------------------------
// the replaceable handler

std::mutex& HandlerLock() {
  static std::mutex m;
  return m;
}

std::shared_ptr<const NotificationHandler>& CurrentHandler() {
  static std::shared_ptr<const NotificationHandler> handler;
  return handler;
}

// ---------------------------------------------------------------------------
// the notification thread

constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr int kConnectTimeoutMs = 3000;
constexpr int kCallTimeoutMs = 3000;
constexpr const char* kAppName = "墨凡托接单软件";

std::string SessionBusAddress() {
  const char* env = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (env && *env) return env;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return "";
  std::string path = std::string(runtime) + "/bus";
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return "";
  gchar* escaped = g_dbus_address_escape_value(path.c_str());
  std::string address = std::string("unix:path=") + escaped;
  g_free(escaped);
  return address;
}

void Post(const DesktopNotification& n, unsigned message) {
  if (message != 0) PostWindowMessage(n.window, message, n.tag, 0);
}

class DbusNotifier {
 public:
  // Made on first use and kept for the life of the process: its thread
  // never ends, so nothing of it may go away at exit.
  static DbusNotifier& Instance() {
    static DbusNotifier* notifier = new DbusNotifier();
    return *notifier;
  }

  // Any thread: queue `n` for the notification thread. Other threads never
  // call into GLib here: the notification goes into our own locked queue
  // and an eventfd wakes the loop. (Handing memory over through GLib's
  // sources would hide the hand-over from ThreadSanitizer, as GLib's locks
  // are futexes it does not follow.)
  void Submit(const DesktopNotification& n) {
    {
      std::lock_guard<std::mutex> lock(submittedMutex_);
      submitted_.push_back(std::make_unique<DesktopNotification>(n));
    }
    const std::uint64_t one = 1;
    if (wakeFd_ < 0 || write(wakeFd_, &one, sizeof one) != static_cast<ssize_t>(sizeof one)) {
      POS_LOG("the notification thread cannot be woken: the desktop notification is not shown");
    }
  }

 private:
  DbusNotifier() : context_(g_main_context_new()), wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (wakeFd_ < 0) POS_LOG("no eventfd for the notification thread: " << std::strerror(errno));
    // Without its thread nothing is ever shown; StartWorker logs why, and
    // notifications then only queue up.
    pos::StartWorker("notify-dbus", [this] {
      g_main_context_push_thread_default(context_);
      if (wakeFd_ >= 0) {
        GSource* wake = g_unix_fd_source_new(wakeFd_, G_IO_IN);
        g_source_set_callback(wake, reinterpret_cast<GSourceFunc>(reinterpret_cast<void (*)()>(&OnWake)), this,
                              nullptr);
        g_source_attach(wake, context_);
        g_source_unref(wake);
      }
      GMainLoop* loop = g_main_loop_new(context_, FALSE);
      g_main_loop_run(loop);
    }, pos::WorkerLife::kProcess);
  }

  // ---- connecting (notification thread) ----

  static gboolean OnWake(gint fd, GIOCondition, gpointer data) {
    std::uint64_t count = 0;
    if (read(fd, &count, sizeof count) < 0) {
      // EAGAIN: another wake-up already took the count
    }
    static_cast<DbusNotifier*>(data)->TakeSubmitted();
    return G_SOURCE_CONTINUE;
  }

  // Everything queued, in the order it came.
  void TakeSubmitted() {
    while (true) {
      std::unique_ptr<DesktopNotification> n;
      {
        std::lock_guard<std::mutex> lock(submittedMutex_);
        if (submitted_.empty()) return;
        n = std::move(submitted_.front());
        submitted_.pop_front();
      }
      OnSubmitted(std::move(n), false);
    }
  }

  // `retry`: the notification failed on a connection the bus had closed.
  void OnSubmitted(std::unique_ptr<DesktopNotification> n, bool retry) {
    if (connection_ && g_dbus_connection_is_closed(connection_)) {
      ForgetConnection();
    }
    if (connection_) {
      Notify(std::move(n), retry);
      return;
    }
    waiting_.push_back({std::move(n), retry});
    if (!connecting_) Connect();
  }

  void Connect() {
    const std::string address = SessionBusAddress();
    if (address.empty()) {
      POS_LOG("no session bus: the desktop notification is not shown");
      FailWaiting();
      return;
    }
    connecting_ = true;
    cancellable_ = g_cancellable_new();
    // a bus that takes the connection but never answers the handshake
    GSource* timeout = g_timeout_source_new(kConnectTimeoutMs);
    g_source_set_callback(
        timeout,
        [](gpointer data) -> gboolean {
          auto* self = static_cast<DbusNotifier*>(data);
          self->connectTimeout_ = 0;
          g_cancellable_cancel(self->cancellable_);
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
    connectTimeout_ = g_source_attach(timeout, context_);
    g_source_unref(timeout);
    g_dbus_connection_new_for_address(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, cancellable_,
        [](GObject*, GAsyncResult* result, gpointer data) {
          static_cast<DbusNotifier*>(data)->OnConnected(result);
        },
        this);
  }

  void OnConnected(GAsyncResult* result) {
    connecting_ = false;
    if (connectTimeout_ != 0) {
      if (GSource* s = g_main_context_find_source_by_id(context_, connectTimeout_)) g_source_destroy(s);
      connectTimeout_ = 0;
    }
    g_clear_object(&cancellable_);
    GError* error = nullptr;
    connection_ = g_dbus_connection_new_for_address_finish(result, &error);
    if (!connection_) {
      POS_LOG("the session bus could not be reached for a desktop notification: "
              << (error ? error->message : "?"));
      g_clear_error(&error);
      FailWaiting();
      return;
    }
    g_dbus_connection_set_exit_on_close(connection_, FALSE);
    actionSignal_ = g_dbus_connection_signal_subscribe(
        connection_, nullptr, kName, "ActionInvoked", kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
           gpointer data) { static_cast<DbusNotifier*>(data)->OnActionInvoked(parameters); },
        this, nullptr);
    closedSignal_ = g_dbus_connection_signal_subscribe(
        connection_, nullptr, kName, "NotificationClosed", kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
           gpointer data) { static_cast<DbusNotifier*>(data)->OnClosed(parameters); },
        this, nullptr);
    std::deque<Waiting> waiting;
    waiting.swap(waiting_);
    for (auto& w : waiting) Notify(std::move(w.n), w.retry);
  }

  void ForgetConnection() {
    if (actionSignal_) g_dbus_connection_signal_unsubscribe(connection_, actionSignal_);
    if (closedSignal_) g_dbus_connection_signal_unsubscribe(connection_, closedSignal_);
    actionSignal_ = closedSignal_ = 0;
    g_clear_object(&connection_);
    shown_.clear();
  }

  void FailWaiting() {
    std::deque<Waiting> waiting;
    waiting.swap(waiting_);
    for (auto& w : waiting) Post(*w.n, w.n->failedMessage);
  }

  // ---- notifying (notification thread) ----

  struct Call {
    DbusNotifier* self;
    std::unique_ptr<DesktopNotification> n;
    bool retry;
  };

  void Notify(std::unique_ptr<DesktopNotification> n, bool retry) {
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    if (n->clickMessage != 0) {
      g_variant_builder_add(&actions, "s", "default");
      g_variant_builder_add(&actions, "s", "查看订单");
    }
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    // an order waits for someone: the desktop should not hide it quietly
    g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(2));
    g_variant_builder_add(&hints, "{sv}", "category", g_variant_new_string("im.received"));
    g_variant_builder_add(&hints, "{sv}", "sound-name", g_variant_new_string("message-new-instant"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string("morvanto-pos"));
    GVariant* parameters = g_variant_new("(susssasa{sv}i)", kAppName, 0u, "", n->summary.c_str(), n->body.c_str(),
                                         &actions, &hints, n->timeoutMs);
    auto* call = new Call{this, std::move(n), retry};
    g_dbus_connection_call(
        connection_, kName, kPath, kName, "Notify", parameters, G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
        kCallTimeoutMs, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Call> call(static_cast<Call*>(data));
          call->self->OnNotified(G_DBUS_CONNECTION(source), result, std::move(call->n), call->retry);
        },
        call);
  }

  void OnNotified(GDBusConnection* connection, GAsyncResult* result, std::unique_ptr<DesktopNotification> n,
                  bool retried) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(connection, result, &error);
    if (!reply && g_dbus_connection_is_closed(connection) && !retried) {
      // the bus went away (restarted, or a new session): once more on a new connection
      g_clear_error(&error);
      if (connection == connection_) ForgetConnection();
      OnSubmitted(std::move(n), true);
      return;
    }
    if (!reply) {
      POS_LOG("desktop notification not shown: " << (error ? error->message : "?"));
      g_clear_error(&error);
      Post(*n, n->failedMessage);
      return;
    }
    guint32 id = 0;
    g_variant_get(reply, "(u)", &id);
    g_variant_unref(reply);
    // only notifications that can be clicked are remembered, until closed
    if (n->clickMessage != 0 && connection == connection_) shown_[id] = std::move(n);
  }

  // ---- the server's signals (notification thread) ----

  void OnActionInvoked(GVariant* parameters) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) return;
    guint32 id = 0;
    const gchar* action = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &action);
    auto it = shown_.find(id);
    if (it == shown_.end()) return;
    Post(*it->second, it->second->clickMessage);
  }

  void OnClosed(GVariant* parameters) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) return;
    guint32 id = 0;
    guint32 reason = 0;
    g_variant_get(parameters, "(uu)", &id, &reason);
    shown_.erase(id);
  }

  GMainContext* context_;
  const int wakeFd_;  // written by Submit, read by the loop
  std::mutex submittedMutex_;
  std::deque<std::unique_ptr<DesktopNotification>> submitted_;  // under submittedMutex_
  GDBusConnection* connection_ = nullptr;
  GCancellable* cancellable_ = nullptr;
  bool connecting_ = false;
  guint connectTimeout_ = 0;
  guint actionSignal_ = 0;
  guint closedSignal_ = 0;
  struct Waiting {
    std::unique_ptr<DesktopNotification> n;
    bool retry;
  };
  std::deque<Waiting> waiting_;
  std::map<guint32, std::unique_ptr<DesktopNotification>> shown_;
};

}  // namespace

void ShowDesktopNotification(const DesktopNotification& notification) {
  std::shared_ptr<const NotificationHandler> handler;
  {
    std::lock_guard<std::mutex> lock(HandlerLock());
    handler = CurrentHandler();
  }
  if (handler) {
    (*handler)(notification);
    return;
  }
  DbusNotifier::Instance().Submit(notification);
}

void SetNotificationHandler(NotificationHandler handler) {
  std::shared_ptr<const NotificationHandler> next;
  if (handler) next = std::make_shared<const NotificationHandler>(std::move(handler));
  std::shared_ptr<const NotificationHandler> previous;
  {
    std::lock_guard<std::mutex> lock(HandlerLock());
    previous = std::exchange(CurrentHandler(), std::move(next));
  }
}

}  // namespace pos::platform
