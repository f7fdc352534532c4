// SessionBus and TrayWatcher: a private dbus-daemon and a minimal
// StatusNotifierWatcher on it, for the tray tests.
#include "support/sessionbus.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

namespace pos::test {

// ---------------------------------------------------------------------------
// SessionBus

SessionBus::~SessionBus() { Stop(); }

// Writes a bus config that listens on a socket in a fresh directory, forks dbus-daemon with
// --print-address aimed at a pipe, and takes the first line the daemon writes there as the bus
// address.
bool SessionBus::Start() {
  char tmpl[] = "/tmp/posbus-XXXXXX";
  if (!mkdtemp(tmpl)) {
    ADD_FAILURE() << "mkdtemp for the session bus failed";
    return false;
  }
  dir_ = tmpl;
  const std::string config = dir_ + "/session.conf";
  {
    std::ofstream out(config);
    out << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>session</type>\n"
           "  <listen>unix:path=" << dir_ << "/bus</listen>\n"
           "  <auth>EXTERNAL</auth>\n"
           "  <policy context=\"default\">\n"
           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
           "    <allow eavesdrop=\"true\"/>\n"
           "    <allow own=\"*\"/>\n"
           "  </policy>\n"
           "</busconfig>\n";
  }
  int fds[2];
  if (pipe(fds) != 0) return false;
  pid_ = fork();
  if (pid_ == 0) {
    // The child keeps only the write end; its descriptor number is passed to the daemon in
    // --print-address.
    close(fds[0]);
    int devnull = open("/dev/null", O_RDWR);
    if (devnull >= 0) {
      dup2(devnull, STDIN_FILENO);
      dup2(devnull, STDOUT_FILENO);
      dup2(devnull, STDERR_FILENO);
    }
    std::string printAddress = "--print-address=" + std::to_string(fds[1]);
    std::string configArg = "--config-file=" + config;
    execlp("dbus-daemon", "dbus-daemon", "--nofork", configArg.c_str(), printAddress.c_str(),
           static_cast<char*>(nullptr));
    // Reached only when exec fails; _exit leaves the forked copy of the test process without
    // running its exit handlers.
    _exit(127);
  }
  // The parent drops its write end before checking the fork, so read sees end of file once the
  // child's end closes (exec failure or daemon exit) instead of blocking.
  close(fds[1]);
  if (pid_ < 0) {
    close(fds[0]);
    ADD_FAILURE() << "fork for dbus-daemon failed";
    return false;
  }
  // dbus-daemon prints its address once it listens
  std::string line;
  pollfd pfd{fds[0], POLLIN, 0};
  // Reads until a newline arrives; each poll waits up to 20 seconds, and a poll timeout, end of
  // file or read error ends the loop.
  while (line.find('\n') == std::string::npos && poll(&pfd, 1, 20000) > 0) {
    char buf[256];
    ssize_t n = read(fds[0], buf, sizeof(buf));
    if (n <= 0) break;
    line.append(buf, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  if (line.find('\n') == std::string::npos) {
    ADD_FAILURE() << "dbus-daemon did not print its address (is the dbus-daemon package installed?)";
    // Stop kills the child and removes the directory, so a failed Start leaves nothing behind.
    Stop();
    return false;
  }
  address_ = line.substr(0, line.find('\n'));
  return true;
}

// Resets pid_ and clears dir_, so a second call (such as the one in the destructor) does nothing.
// waitpid blocks until the daemon has exited and reaps it.
void SessionBus::Stop() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  if (!dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    dir_.clear();
  }
}

// ---------------------------------------------------------------------------
// TrayWatcher

namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kItemPath = "/StatusNotifierItem";
// Timeout for every synchronous bus call the watcher makes.
constexpr int kTimeoutMs = 5000;

// Introspection data for the watcher object; Start registers interfaces[0], the only interface in
// this node.
const char kWatcherXml[] =
    "<node><interface name='org.kde.StatusNotifierWatcher'>"
    "<method name='RegisterStatusNotifierItem'><arg name='service' type='s' direction='in'/></method>"
    "<method name='RegisterStatusNotifierHost'><arg name='service' type='s' direction='in'/></method>"
    "<property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
    "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
    "<property name='ProtocolVersion' type='i' access='read'/>"
    "<signal name='StatusNotifierItemRegistered'><arg type='s'/></signal>"
    "</interface></node>";

}  // namespace

// State shared between the test thread and the GLib loop thread. items is guarded by mutex;
// connection and registration are changed only inside Run callbacks.
struct TrayWatcher::Impl {
  std::string address;
  // Reported as IsStatusNotifierHostRegistered.
  bool host = true;
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  std::thread thread;
  GDBusConnection* connection = nullptr;
  GDBusNodeInfo* info = nullptr;
  guint registration = 0;

  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::vector<std::string> items;

  // Runs `fn` on the watcher's thread and waits for it.
  void Run(const std::function<void()>& fn) {
    // Job lives on this stack frame while the loop thread reads it, so Run must not return before
    // done is set; the wait at the end ensures that.
    struct Job {
      const std::function<void()>* fn;
      std::mutex m;
      std::condition_variable cv;
      bool done = false;
    } job{&fn, {}, {}, false};
    // An idle source attached to the watcher's context runs once on the loop thread; returning
    // G_SOURCE_REMOVE drops it after that run.
    GSource* source = g_idle_source_new();
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
          auto* j = static_cast<Job*>(data);
          (*j->fn)();
          std::lock_guard<std::mutex> lock(j->m);
          j->done = true;
          j->cv.notify_all();
          return G_SOURCE_REMOVE;
        },
        &job, nullptr);
    g_source_attach(source, context);
    // Once attached, the context holds its own reference to the source.
    g_source_unref(source);
    std::unique_lock<std::mutex> lock(job.m);
    job.cv.wait(lock, [&] { return job.done; });
  }

  // Method handler, run on the loop thread. Only RegisterStatusNotifierItem is recorded, and a
  // repeated registration is appended again; RegisterStatusNotifierHost and any other method just
  // get an empty reply.
  static void OnCall(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                     GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
      const gchar* service = nullptr;
      g_variant_get(params, "(&s)", &service);
      // an item may give its bus name or only a path (then its sender counts)
      std::string name = (service && service[0] == '/') ? sender : service;
      {
        std::lock_guard<std::mutex> lock(self->mutex);
        self->items.push_back(name);
      }
      // Wakes WaitForItems after the lock is released.
      self->changed.notify_all();
    }
    // A null value replies with an empty tuple and consumes the invocation.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  // Property getter: ProtocolVersion is always 0, the host flag comes from host, and any other
  // name gets the items list.
  static GVariant* OnProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
                              gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (g_strcmp0(name, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(self->host);
    if (g_strcmp0(name, "ProtocolVersion") == 0) return g_variant_new_int32(0);
    // items is also read and copied by the test thread, so the list is built under the lock.
    std::lock_guard<std::mutex> lock(self->mutex);
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
    for (const std::string& item : self->items) g_variant_builder_add(&builder, "s", item.c_str());
    return g_variant_builder_end(&builder);
  }

  // An empty string means no item has registered yet; every caller treats it that way.
  std::string LastItem() const {
    std::lock_guard<std::mutex> lock(mutex);
    return items.empty() ? "" : items.back();
  }

  // A synchronous call from the test thread; null on error (reported).
  GVariant* Call(const std::string& name, const std::string& path, const char* iface, const char* method,
                 GVariant* params, const char* replyType) const {
    GError* error = nullptr;
    // Blocks the test thread for up to kTimeoutMs. A null replyType skips the reply type check.
    // The floating params are consumed by the call.
    GVariant* reply = g_dbus_connection_call_sync(connection, name.c_str(), path.c_str(), iface, method, params,
                                                  replyType ? G_VARIANT_TYPE(replyType) : nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, kTimeoutMs, nullptr, &error);
    if (!reply) {
      ADD_FAILURE() << iface << "." << method << " on " << name << path << ": "
                    << (error ? error->message : "?");
      g_clear_error(&error);
    }
    return reply;
  }

  // Properties.Get on the last item, unwrapped from its (v) tuple; the caller owns the returned
  // value and must unref it. Null when no item exists or the call fails.
  GVariant* ItemProperty(const std::string& property) const {
    std::string item = LastItem();
    if (item.empty()) return nullptr;
    GVariant* reply = Call(item, kItemPath, "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", "org.kde.StatusNotifierItem", property.c_str()), "(v)");
    if (!reply) return nullptr;
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    g_variant_unref(reply);
    return value;
  }
};

// Only stores the address and the host flag; nothing connects until Start.
TrayWatcher::TrayWatcher(const SessionBus& bus, bool hostRegistered) : impl_(std::make_unique<Impl>()) {
  impl_->address = bus.address();
  impl_->host = hostRegistered;
}

TrayWatcher::~TrayWatcher() {
  // Stop needs the loop to be running, because Run waits for the loop thread, so the connection is
  // closed before the loop is told to quit and the thread is joined. The node info is freed last,
  // after its object registration is gone.
  Stop();
  if (impl_->loop) {
    g_main_loop_quit(impl_->loop);
    if (impl_->thread.joinable()) impl_->thread.join();
    g_main_loop_unref(impl_->loop);
    g_main_context_unref(impl_->context);
  }
  if (impl_->info) g_dbus_node_info_unref(impl_->info);
}

bool TrayWatcher::Start() {
  Impl* d = impl_.get();
  d->context = g_main_context_new();
  d->loop = g_main_loop_new(d->context, FALSE);
  // The loop thread makes the new context its thread default, so the connection created inside Run
  // below delivers its method calls to this loop.
  d->thread = std::thread([d] {
    g_main_context_push_thread_default(d->context);
    g_main_loop_run(d->loop);
    g_main_context_pop_thread_default(d->context);
  });
  d->info = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
  bool owned = false;
  // Run blocks until the lambda returns, so owned is final by the time Start returns it.
  d->Run([&] {
    GError* error = nullptr;
    // Connects as an authenticating client and as a message-bus connection, so the connection gets
    // a unique name before any call.
    d->connection = g_dbus_connection_new_for_address_sync(
        d->address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!d->connection) {
      ADD_FAILURE() << "watcher cannot connect: " << (error ? error->message : "?");
      g_clear_error(&error);
      return;
    }
    // Without this, closing the connection in Stop or a daemon exit would end the test process.
    g_dbus_connection_set_exit_on_close(d->connection, FALSE);
    // The vtable is static because GDBus uses it for as long as the object is registered; d
    // becomes the user data of OnCall and OnProperty.
    static const GDBusInterfaceVTable vtable = {&Impl::OnCall, &Impl::OnProperty, nullptr, {}};
    d->registration =
        g_dbus_connection_register_object(d->connection, kWatcherPath, d->info->interfaces[0], &vtable, d, nullptr,
                                          &error);
    // A RequestName reply of 1 counts as owning the name; any other result, or a failed call,
    // leaves owned false and is reported ("taken" when no error was set).
    GVariant* reply = g_dbus_connection_call_sync(
        d->connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", kWatcherName, 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kTimeoutMs, nullptr,
        &error);
    if (reply) {
      guint32 result = 0;
      g_variant_get(reply, "(u)", &result);
      owned = result == 1;
      g_variant_unref(reply);
    }
    if (!owned) ADD_FAILURE() << "watcher did not get its name: " << (error ? error->message : "taken");
    g_clear_error(&error);
  });
  return owned;
}

// Does nothing when the watcher never connected or has already stopped. Unregistering, closing and
// unrefing run on the loop thread, and closing gives up the watcher's name. With connection null,
// NameHasOwner returns false afterwards.
void TrayWatcher::Stop() {
  Impl* d = impl_.get();
  if (!d->connection) return;
  d->Run([d] {
    if (d->registration) g_dbus_connection_unregister_object(d->connection, d->registration);
    d->registration = 0;
    g_dbus_connection_close_sync(d->connection, nullptr, nullptr);
    g_object_unref(d->connection);
    d->connection = nullptr;
  });
}

std::vector<std::string> TrayWatcher::Items() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  // Returns a copy taken under the lock, since the loop thread appends to items.
  return impl_->items;
}

bool TrayWatcher::WaitForItems(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(impl_->mutex);
  // The predicate is checked before any wait, so enough items already recorded return true at
  // once.
  return impl_->changed.wait_for(lock, timeout, [&] { return impl_->items.size() >= count; });
}

// Asks the bus daemon over the watcher's own connection. A stopped watcher or a failed call also
// gives false, which WaitForNameGone takes as gone.
bool TrayWatcher::NameHasOwner(const std::string& name) const {
  if (!impl_->connection) return false;
  GVariant* reply = impl_->Call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                "NameHasOwner", g_variant_new("(s)", name.c_str()), "(b)");
  if (!reply) return false;
  gboolean has = FALSE;
  g_variant_get(reply, "(b)", &has);
  g_variant_unref(reply);
  return has;
}

// Polls every 20 ms; unlike WaitFor there is no last check once the deadline has passed.
bool TrayWatcher::WaitForNameGone(const std::string& name, std::chrono::milliseconds timeout) const {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (!NameHasOwner(name)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// False when no item has registered. The reply type is left unchecked.
bool TrayWatcher::CallItem(const std::string& method, int x, int y) {
  std::string item = impl_->LastItem();
  if (item.empty()) return false;
  GVariant* reply =
      impl_->Call(item, kItemPath, "org.kde.StatusNotifierItem", method.c_str(), g_variant_new("(ii)", x, y), nullptr);
  if (!reply) return false;
  g_variant_unref(reply);
  return true;
}

std::string TrayWatcher::ItemString(const std::string& property) const {
  GVariant* value = impl_->ItemProperty(property);
  if (!value) return "<error>";
  // Object paths are accepted as well as strings, which is what MenuPath relies on; any other type
  // gives "<not a string>".
  std::string text = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ||
                             g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)
                         ? g_variant_get_string(value, nullptr)
                         : "<not a string>";
  g_variant_unref(value);
  return text;
}

std::string TrayWatcher::ToolTipText() const {
  GVariant* value = impl_->ItemProperty("ToolTip");
  if (!value) return "<error>";
  std::string text = "<malformed>";
  // ToolTip is (icon name, icon pixmaps, title, description); only the title, the third field, is
  // returned. The null pointers skip the other fields.
  if (g_variant_is_of_type(value, G_VARIANT_TYPE("(sa(iiay)ss)"))) {
    const gchar* title = nullptr;
    g_variant_get(value, "(&s@a(iiay)&s&s)", nullptr, nullptr, &title, nullptr);
    text = title ? title : "";
  }
  g_variant_unref(value);
  return text;
}

// Reads only the first pixmap; the outputs are left unchanged when it returns false. An element
// size of 1 makes n the byte count.
bool TrayWatcher::IconPixmap(int* width, int* height, std::string* bytes) const {
  GVariant* value = impl_->ItemProperty("IconPixmap");
  if (!value) return false;
  bool found = false;
  if (g_variant_is_of_type(value, G_VARIANT_TYPE("a(iiay)")) && g_variant_n_children(value) > 0) {
    GVariant* first = g_variant_get_child_value(value, 0);
    GVariant* data = nullptr;
    gint32 w = 0;
    gint32 h = 0;
    g_variant_get(first, "(ii@ay)", &w, &h, &data);
    gsize n = 0;
    const void* raw = g_variant_get_fixed_array(data, &n, 1);
    *width = w;
    *height = h;
    bytes->assign(static_cast<const char*>(raw), n);
    g_variant_unref(data);
    g_variant_unref(first);
    found = true;
  }
  g_variant_unref(value);
  return found;
}

std::string TrayWatcher::MenuPath() const { return ItemString("Menu"); }

// GetLayout on the root (id 0) with depth -1 and no property filter. The reply is (revision,
// layout) and layout is (id, properties, children). Only the top-level children are read, each
// unboxed from its variant; an entry without a label gets empty text.
std::vector<std::pair<int, std::string>> TrayWatcher::MenuEntries() const {
  std::vector<std::pair<int, std::string>> entries;
  std::string item = impl_->LastItem();
  std::string path = MenuPath();
  // Checking for a leading slash also rejects the "<error>" and "<not a string>" texts that
  // MenuPath can return.
  if (item.empty() || path.empty() || path[0] != '/') return entries;
  GVariant* reply = impl_->Call(item, path, "com.canonical.dbusmenu", "GetLayout",
                                g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), "(u(ia{sv}av))");
  if (!reply) return entries;
  // Child 1 of the reply is the layout; child 0 is the revision.
  GVariant* layout = g_variant_get_child_value(reply, 1);
  GVariant* children = g_variant_get_child_value(layout, 2);
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    gint32 id = 0;
    GVariant* props = nullptr;
    g_variant_get(child, "(i@a{sv}@av)", &id, &props, nullptr);
    const gchar* label = nullptr;
    std::string text;
    // "&s" borrows the string from props, so it is copied into text before props is unrefed.
    if (g_variant_lookup(props, "label", "&s", &label)) text = label;
    entries.emplace_back(id, text);
    g_variant_unref(props);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
  g_variant_unref(layout);
  g_variant_unref(reply);
  return entries;
}

bool TrayWatcher::ClickMenuEntry(int id) {
  std::string item = impl_->LastItem();
  std::string path = MenuPath();
  if (item.empty() || path.empty() || path[0] != '/') return false;
  GVariant* reply = impl_->Call(item, path, "com.canonical.dbusmenu", "Event",
                                g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u), nullptr);
  if (!reply) return false;
  g_variant_unref(reply);
  return true;
}

}  // namespace pos::test
