// The tray seam on Linux: a StatusNotifierItem with a one-item
// com.canonical.dbusmenu menu on the session bus, driven by GDBus.
//
// Sections: the replaceable handler · the D-Bus interfaces · the tray
// thread and its state · adding and removing the icon · calls from the
// tray host.
//
// Every D-Bus object lives on one thread with its own GLib main context:
// the connection is made there, the objects are registered there, so the
// host's calls and the bus's signals are dispatched there too. Callers hand
// their work to that thread and wait for it.
#include "platform/tray.h"

#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <future>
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

struct Handler {
  // Either member may be empty. AddTrayIcon then reports false and RemoveTrayIcon does nothing,
  // with no fallback to the D-Bus tray.
  TrayAdder add;
  TrayRemover remove;
};

// Function-local statics, so the lock and the handler exist on first use whatever order static
// initialisation runs in.
std::mutex& HandlerLock() {
  static std::mutex m;
  return m;
}

std::shared_ptr<const Handler>& CurrentHandler() {
  static std::shared_ptr<const Handler> handler;
  return handler;
}

// Copies the shared pointer under the lock, so a caller keeps its handler alive even if
// SetTrayHandler replaces it meanwhile. Null means no handler is set and the D-Bus tray is used.
std::shared_ptr<const Handler> GetHandler() {
  std::lock_guard<std::mutex> lock(HandlerLock());
  return CurrentHandler();
}

// ---------------------------------------------------------------------------
// the D-Bus interfaces

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
// Each synchronous call made through Call waits at most this long. The tray thread, and the caller
// of Add blocked on it, wait with it.
constexpr int kCallTimeoutMs = 2000;
// The only item besides the root, which is id 0. GetLayout, GetGroupProperties and Event accept
// just these two ids.
constexpr gint32 kExitItemId = 1;
// The menu never changes, so every GetLayout returns this same revision.
constexpr guint32 kMenuRevision = 1;

// Introspection data for the item object. Only its first interface is registered, and OnItemCall
// and OnItemProperty answer its methods and properties.
const char kItemXml[] =
    "<node><interface name='org.kde.StatusNotifierItem'>"
    "<method name='Activate'><arg name='x' type='i' direction='in'/><arg name='y' type='i' direction='in'/></method>"
    "<method name='SecondaryActivate'><arg name='x' type='i' direction='in'/>"
    "<arg name='y' type='i' direction='in'/></method>"
    "<method name='ContextMenu'><arg name='x' type='i' direction='in'/><arg name='y' type='i' direction='in'/></method>"
    "<method name='Scroll'><arg name='delta' type='i' direction='in'/>"
    "<arg name='orientation' type='s' direction='in'/></method>"
    "<signal name='NewTitle'/><signal name='NewIcon'/><signal name='NewToolTip'/>"
    "<signal name='NewStatus'><arg name='status' type='s'/></signal>"
    "<property name='Category' type='s' access='read'/>"
    "<property name='Id' type='s' access='read'/>"
    "<property name='Title' type='s' access='read'/>"
    "<property name='Status' type='s' access='read'/>"
    "<property name='WindowId' type='i' access='read'/>"
    "<property name='IconName' type='s' access='read'/>"
    "<property name='IconPixmap' type='a(iiay)' access='read'/>"
    "<property name='OverlayIconName' type='s' access='read'/>"
    "<property name='OverlayIconPixmap' type='a(iiay)' access='read'/>"
    "<property name='AttentionIconName' type='s' access='read'/>"
    "<property name='AttentionIconPixmap' type='a(iiay)' access='read'/>"
    "<property name='AttentionMovieName' type='s' access='read'/>"
    "<property name='ToolTip' type='(sa(iiay)ss)' access='read'/>"
    "<property name='ItemIsMenu' type='b' access='read'/>"
    "<property name='Menu' type='o' access='read'/>"
    "</interface></node>";

// Introspection data for the menu object at kMenuPath, answered by OnMenuCall and OnMenuProperty.
const char kMenuXml[] =
    "<node><interface name='com.canonical.dbusmenu'>"
    "<method name='GetLayout'><arg type='i' name='parentId' direction='in'/>"
    "<arg type='i' name='recursionDepth' direction='in'/><arg type='as' name='propertyNames' direction='in'/>"
    "<arg type='u' name='revision' direction='out'/><arg type='(ia{sv}av)' name='layout' direction='out'/></method>"
    "<method name='GetGroupProperties'><arg type='ai' name='ids' direction='in'/>"
    "<arg type='as' name='propertyNames' direction='in'/>"
    "<arg type='a(ia{sv})' name='properties' direction='out'/></method>"
    "<method name='GetProperty'><arg type='i' name='id' direction='in'/><arg type='s' name='name' direction='in'/>"
    "<arg type='v' name='value' direction='out'/></method>"
    "<method name='Event'><arg type='i' name='id' direction='in'/><arg type='s' name='eventId' direction='in'/>"
    "<arg type='v' name='data' direction='in'/><arg type='u' name='timestamp' direction='in'/></method>"
    "<method name='EventGroup'><arg type='a(isvu)' name='events' direction='in'/>"
    "<arg type='ai' name='idErrors' direction='out'/></method>"
    "<method name='AboutToShow'><arg type='i' name='id' direction='in'/>"
    "<arg type='b' name='needUpdate' direction='out'/></method>"
    "<method name='AboutToShowGroup'><arg type='ai' name='ids' direction='in'/>"
    "<arg type='ai' name='updatesNeeded' direction='out'/><arg type='ai' name='idErrors' direction='out'/></method>"
    "<signal name='ItemsPropertiesUpdated'><arg type='a(ia{sv})' name='updatedProps'/>"
    "<arg type='a(ias)' name='removedProps'/></signal>"
    "<signal name='LayoutUpdated'><arg type='u' name='revision'/><arg type='i' name='parent'/></signal>"
    "<signal name='ItemActivationRequested'><arg type='i' name='id'/><arg type='u' name='timestamp'/></signal>"
    "<property name='Version' type='u' access='read'/>"
    "<property name='TextDirection' type='s' access='read'/>"
    "<property name='Status' type='s' access='read'/>"
    "<property name='IconThemePath' type='as' access='read'/>"
    "</interface></node>";

// Returns null on a parse error, and AddOnThread then refuses every icon. The result is kept for
// the life of the process and never freed.
GDBusNodeInfo* ParseNode(const char* xml) {
  GError* error = nullptr;
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(xml, &error);
  if (!info) {
    POS_LOG("tray: bad interface description: " << (error ? error->message : "?"));
    g_clear_error(&error);
  }
  return info;
}

// The session bus: DBUS_SESSION_BUS_ADDRESS, else the user bus socket of
// $XDG_RUNTIME_DIR; "" when there is none.
std::string SessionBusAddress() {
  // An explicit address wins even if it cannot be reached; such a failure is reported later by
  // AddOnThread.
  const char* env = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (env && *env) return env;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return "";
  std::string path = std::string(runtime) + "/bus";
  struct stat st;
  // Only an existing socket counts, so a missing or stale path yields "" rather than a connection
  // attempt bound to fail.
  if (stat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return "";
  // Escaping keeps characters such as ',' or ';' in the runtime directory from breaking the
  // address syntax.
  gchar* escaped = g_dbus_address_escape_value(path.c_str());
  std::string address = std::string("unix:path=") + escaped;
  g_free(escaped);
  return address;
}

// The icon as StatusNotifierItem pixmaps: ARGB32 in network byte order.
GVariant* Pixmaps(const TrayIcon& icon) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
  // Negative sizes count as zero, so a bad size gives an empty array instead of a huge buffer.
  const std::size_t pixels = static_cast<std::size_t>(icon.iconWidth > 0 ? icon.iconWidth : 0) *
                             static_cast<std::size_t>(icon.iconHeight > 0 ? icon.iconHeight : 0);
  // Pixel data whose length does not match width times height is ignored, giving an empty list.
  // For example, 16x16 needs exactly 256 entries.
  if (pixels > 0 && icon.iconArgb.size() == pixels) {
    std::string bytes(pixels * 4, '\0');
    for (std::size_t i = 0; i < pixels; ++i) {
      std::uint32_t p = icon.iconArgb[i];
      // Most significant byte first, whatever the host byte order: 0x80FF0000 becomes the bytes 80
      // FF 00 00.
      bytes[i * 4] = static_cast<char>(p >> 24);
      bytes[i * 4 + 1] = static_cast<char>(p >> 16);
      bytes[i * 4 + 2] = static_cast<char>(p >> 8);
      bytes[i * 4 + 3] = static_cast<char>(p);
    }
    // The variant copies the bytes, so the local string may go when this function returns.
    GVariant* data = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes.data(), bytes.size(), 1);
    g_variant_builder_add(&builder, "(ii@ay)", icon.iconWidth, icon.iconHeight, data);
  }
  // Returns a floating array with zero or one entry. The callers pass it straight into a property
  // or tuple, which takes it.
  return g_variant_builder_end(&builder);
}

// ---------------------------------------------------------------------------
// the tray thread and its state

class DbusTray {
 public:
  // Made on first use and kept for the life of the process: its thread
  // never ends, so nothing of it may go away at exit.
  static DbusTray& Instance() {
    static DbusTray* tray = new DbusTray();
    return *tray;
  }

  // Blocks until the tray thread has tried to add the icon. It also returns false when that thread
  // is not running, since the lambda then never runs.
  bool Add(const TrayIcon& icon) {
    bool shown = false;
    RunOnTrayThread([&] { shown = AddOnThread(icon); });
    return shown;
  }

  // Only the window the icon was added for can take it away. A call for another window, or while
  // no icon is shown, does nothing.
  void Remove(WindowHandle window) {
    RunOnTrayThread([&] {
      if (connection_ && icon_.window == window) RemoveOnThread();
    });
  }

 private:
  // The context is made before the worker so the worker's lambda can capture it by value. context_
  // is never freed.
  DbusTray() : context_(g_main_context_new()) {
    itemInfo_ = ParseNode(kItemXml);
    menuInfo_ = ParseNode(kMenuXml);
    // The worker makes the context its thread default and runs a loop that is never quit, so
    // everything attached to the context is dispatched on this one thread.
    loopRunning_ = pos::StartWorker("tray-dbus", [context = context_] {
      g_main_context_push_thread_default(context);
      GMainLoop* loop = g_main_loop_new(context, FALSE);
      g_main_loop_run(loop);
    }, pos::WorkerLife::kProcess);
  }

  // Runs `fn` on the tray thread and waits until it has run. Without that
  // thread (it could not be started, logged) `fn` never runs: no icon.
  void RunOnTrayThread(const std::function<void()>& fn) {
    if (!loopRunning_) return;
    struct Job {
      const std::function<void()>* fn;
      std::promise<void> done;
    };
    // The job lives on the caller's stack. done.wait() below keeps that frame alive until the idle
    // callback has run fn and set the promise.
    Job job{&fn, {}};
    std::future<void> done = job.done.get_future();
    // An idle source runs once, on the next iteration of the tray loop. It is dispatched between
    // bus callbacks, so fn never runs at the same time as a D-Bus handler.
    GSource* source = g_idle_source_new();
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
          auto* j = static_cast<Job*>(data);
          (*j->fn)();
          j->done.set_value();
          return G_SOURCE_REMOVE;
        },
        &job, nullptr);
    g_source_attach(source, context_);
    // After attach the context holds its own reference. The source goes away once the callback
    // returns G_SOURCE_REMOVE.
    g_source_unref(source);
    // Must not be reached from the tray thread itself: that loop would be stuck here, and the job
    // would never run.
    done.wait();
  }

  // ---- adding and removing the icon (tray thread) ----

  bool AddOnThread(const TrayIcon& icon) {
    // A second Add replaces the first icon, even one added for another window.
    if (connection_) RemoveOnThread();
    if (!itemInfo_ || !menuInfo_) return false;
    const std::string address = SessionBusAddress();
    if (address.empty()) {
      POS_LOG("tray: no session bus (DBUS_SESSION_BUS_ADDRESS unset), no tray icon");
      return false;
    }
    GError* error = nullptr;
    // A connection of its own, made on this thread, so closing it in RemoveOnThread drops only
    // this tray's name and objects.
    connection_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!connection_) {
      POS_LOG("tray: cannot reach the session bus " << address << ": " << (error ? error->message : "?"));
      g_clear_error(&error);
      return false;
    }
    // Keeps a closing bus from ending the process; the closure reaches HostGone through OnClosed
    // instead.
    g_dbus_connection_set_exit_on_close(connection_, FALSE);
    // The property and method handlers read icon_, so it is set before the objects are exported.
    icon_ = icon;
    // Each new icon may report a lost host once more.
    hostGoneReported_ = false;

    // Static, so the vtables outlive every registration made with them. this is the user data that
    // each handler casts back to DbusTray.
    static const GDBusInterfaceVTable itemVtable = {&DbusTray::OnItemCall, &DbusTray::OnItemProperty, nullptr, {}};
    static const GDBusInterfaceVTable menuVtable = {&DbusTray::OnMenuCall, &DbusTray::OnMenuProperty, nullptr, {}};
    itemRegistration_ = g_dbus_connection_register_object(connection_, kItemPath, itemInfo_->interfaces[0],
                                                          &itemVtable, this, nullptr, &error);
    if (itemRegistration_ != 0) {
      menuRegistration_ = g_dbus_connection_register_object(connection_, kMenuPath, menuInfo_->interfaces[0],
                                                            &menuVtable, this, nullptr, &error);
    }
    // If the item failed, the menu was not tried and its id stays 0. RemoveOnThread undoes only
    // the ids that are set.
    if (itemRegistration_ == 0 || menuRegistration_ == 0) {
      POS_LOG("tray: cannot export the tray item: " << (error ? error->message : "?"));
      g_clear_error(&error);
      RemoveOnThread();
      return false;
    }

    // The pid plus a per-process serial makes each name distinct. For example, the third Add to
    // get this far in process 4242 asks for org.kde.StatusNotifierItem-4242-3, so it never asks
    // for a name an earlier icon may still hold.
    busName_ = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(++serial_);
    GVariant* reply = Call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                           g_variant_new("(su)", busName_.c_str(), 4u /* DBUS_NAME_FLAG_DO_NOT_QUEUE */), "(u)");
    // owned stays 0 if the call failed, which counts as not getting the name.
    guint32 owned = 0;
    if (reply) {
      g_variant_get(reply, "(u)", &owned);
      g_variant_unref(reply);
    }
    if (owned != 1 /* DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER */) {
      POS_LOG("tray: the bus name " << busName_ << " could not be taken");
      RemoveOnThread();
      return false;
    }

    // Watch the watcher before registering, so that its going away at any
    // time afterwards is seen.
    ownerSubscription_ = g_dbus_connection_signal_subscribe(
        connection_, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged", "/org/freedesktop/DBus",
        kWatcherName, G_DBUS_SIGNAL_FLAGS_NONE, &DbusTray::OnWatcherOwnerChanged, this, nullptr);
    // The closed signal is emitted on this thread's context, where the connection was made.
    closedHandler_ = g_signal_connect(connection_, "closed", G_CALLBACK(&DbusTray::OnClosed), this);

    // Registers by the well-known name, so the watcher tracks the item by that name and drops it
    // when the name is released.
    reply = Call(kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
                 g_variant_new("(s)", busName_.c_str()), nullptr);
    if (!reply) {
      POS_LOG("tray: no status notifier watcher took the tray item");
      RemoveOnThread();
      return false;
    }
    g_variant_unref(reply);
    // A watcher without a host would accept the item yet show nothing, so that case counts as a
    // failure.
    reply = Call(kWatcherName, kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
                 g_variant_new("(ss)", kWatcherName, "IsStatusNotifierHostRegistered"), "(v)");
    gboolean host = FALSE;
    if (reply) {
      GVariant* value = nullptr;
      g_variant_get(reply, "(v)", &value);
      // A reply that is not a boolean leaves host FALSE.
      if (value && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) host = g_variant_get_boolean(value);
      if (value) g_variant_unref(value);
      g_variant_unref(reply);
    }
    if (!host) {
      POS_LOG("tray: the status notifier watcher has no tray host to show the icon");
      RemoveOnThread();
      return false;
    }
    POS_LOG("tray: icon shown as " << busName_);
    return true;
  }

  // Works on a partly built icon: each piece is undone only if it was set, and every id is reset
  // to 0 so a later Add starts from nothing.
  void RemoveOnThread() {
    if (!connection_) return;
    // Unsubscribing and disconnecting before the close keeps the close itself from reaching
    // HostGone.
    if (ownerSubscription_) g_dbus_connection_signal_unsubscribe(connection_, ownerSubscription_);
    if (closedHandler_) g_signal_handler_disconnect(connection_, closedHandler_);
    if (itemRegistration_) g_dbus_connection_unregister_object(connection_, itemRegistration_);
    if (menuRegistration_) g_dbus_connection_unregister_object(connection_, menuRegistration_);
    // closing the connection gives the bus name up: the watcher drops the item
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
    connection_ = nullptr;
    ownerSubscription_ = 0;
    closedHandler_ = 0;
    itemRegistration_ = 0;
    menuRegistration_ = 0;
    // A default icon has no window, so Post sends nothing while no icon is shown.
    icon_ = TrayIcon{};
  }

  // A synchronous call; null (logged) on error. The reply must be unref'd.
  GVariant* Call(const char* name, const char* path, const char* iface, const char* method, GVariant* params,
                 const char* replyType) {
    // Uses connection_, so it may only run on the tray thread while a connection exists. With a
    // reply type, a reply of another type fails and returns null; with none, any reply is
    // accepted.
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(connection_, name, path, iface, method, params,
                                                  replyType ? G_VARIANT_TYPE(replyType) : nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
    if (!reply) {
      POS_LOG("tray: " << iface << "." << method << " failed: " << (error ? error->message : "?"));
      g_clear_error(&error);
    }
    return reply;
  }

  void Post(unsigned message, std::intptr_t lParam) {
    // The event is dropped when there is no window or the message is 0; wParam is always 0.
    if (icon_.window && message) PostWindowMessage(icon_.window, message, 0, lParam);
  }

  // The tray host went away while the icon stood for a hidden window: the
  // window is told to come back, once.
  void HostGone(const char* why) {
    // The flag is reset only by AddOnThread. If the watcher leaves and then the bus closes, one
    // message is posted, not two.
    if (hostGoneReported_) return;
    hostGoneReported_ = true;
    POS_LOG("tray: " << why << ", the window is brought back");
    // The same message as a left click on the icon, so the window handles a lost host as a click.
    Post(icon_.callbackMessage, kTrayLeftButtonDown);
  }

  // ---- calls from the tray host (tray thread) ----

  static void OnWatcherOwnerChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                    GVariant* params, gpointer self) {
    const gchar* name = nullptr;
    const gchar* oldOwner = nullptr;
    const gchar* newOwner = nullptr;
    // &s borrows the strings from params; they are valid only during this callback.
    g_variant_get(params, "(&s&s&s)", &name, &oldOwner, &newOwner);
    // The subscription is filtered to the watcher's name. An empty new owner means the name was
    // released, while a hand-over to another owner is not treated as the host going away.
    if (newOwner && *newOwner == '\0') static_cast<DbusTray*>(self)->HostGone("the status notifier watcher left");
  }

  static void OnClosed(GDBusConnection*, gboolean, GError*, gpointer self) {
    // Any close of the connection counts as the host going away, whatever the remote-peer flag or
    // error says.
    static_cast<DbusTray*>(self)->HostGone("the session bus connection closed");
  }

  static void OnItemCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
                         GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<DbusTray*>(data);
    // Only Activate and ContextMenu reach the window. SecondaryActivate and Scroll get the empty
    // reply below and nothing else.
    if (g_strcmp0(method, "Activate") == 0) {
      self->Post(self->icon_.callbackMessage, kTrayLeftButtonDown);
    } else if (g_strcmp0(method, "ContextMenu") == 0) {
      self->Post(self->icon_.callbackMessage, kTrayRightButtonDown);
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  static GVariant* OnItemProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                                  GError** error, gpointer data) {
    // Runs on the tray thread like AddOnThread, so it sees the icon as last added.
    const TrayIcon& icon = static_cast<DbusTray*>(data)->icon_;
    const std::string property = name ? name : "";
    if (property == "Category") return g_variant_new_string("ApplicationStatus");
    if (property == "Id") return g_variant_new_string("morvanto-pos");
    if (property == "Title") return g_variant_new_string(icon.tip.c_str());
    if (property == "Status") return g_variant_new_string("Active");
    if (property == "WindowId") return g_variant_new_int32(0);
    if (property == "IconPixmap") return Pixmaps(icon);
    if (property == "OverlayIconPixmap" || property == "AttentionIconPixmap") return Pixmaps(TrayIcon{});
    if (property == "IconName" || property == "OverlayIconName" || property == "AttentionIconName" ||
        property == "AttentionMovieName") {
      return g_variant_new_string("");
    }
    if (property == "ToolTip") {
      // ToolTip is (icon name, pixmaps, title, text). Here the icon name and pixmaps are empty,
      // the tip is the title, and the text is empty.
      return g_variant_new("(s@a(iiay)ss)", "", Pixmaps(TrayIcon{}), icon.tip.c_str(), "");
    }
    if (property == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    if (property == "Menu") return g_variant_new_object_path(kMenuPath);
    // A property in the XML that is not matched above would come back as this error.
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
    return nullptr;
  }

  // The menu: item 0 is the root, item 1 the exit command.
  GVariant* MenuItemProperties(gint32 id) const {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    // Any other id gets an empty map, which GetProperty turns into an error.
    if (id == 0) {
      g_variant_builder_add(&builder, "{sv}", "children-display", g_variant_new_string("submenu"));
    } else if (id == kExitItemId) {
      // The label is copied from the icon as it was added; a new text needs a new Add.
      g_variant_builder_add(&builder, "{sv}", "label", g_variant_new_string(icon_.exitText.c_str()));
      g_variant_builder_add(&builder, "{sv}", "enabled", g_variant_new_boolean(TRUE));
      g_variant_builder_add(&builder, "{sv}", "visible", g_variant_new_boolean(TRUE));
    }
    return g_variant_builder_end(&builder);
  }

  // Recursion stops at one level: the root lists the exit item, which has no children, whatever
  // depth the host asked for. GetLayout(0, -1) gives (0, {children-display: submenu}, [<(1,
  // {label, enabled, visible}, [])>]).
  GVariant* MenuLayout(gint32 id, bool withChildren) const {
    GVariantBuilder children;
    g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
    // The child layout is boxed in a variant, as the av children field needs.
    if (id == 0 && withChildren) g_variant_builder_add(&children, "v", MenuLayout(kExitItemId, false));
    return g_variant_new("(i@a{sv}@av)", id, MenuItemProperties(id), g_variant_builder_end(&children));
  }

  void MenuEvent(gint32 id, const gchar* eventId) {
    // Only a click on the exit item posts the exit command; other ids and event ids are ignored.
    if (id == kExitItemId && g_strcmp0(eventId, "clicked") == 0) Post(icon_.exitCommand, 0);
  }

  static void OnMenuCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                         GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<DbusTray*>(data);
    const std::string call = method ? method : "";
    if (call == "GetLayout") {
      gint32 parent = 0;
      gint32 depth = 0;
      // Passing nullptr for @as skips the requested property names, so all properties are always
      // returned.
      g_variant_get(params, "(ii@as)", &parent, &depth, nullptr);
      // Parent 1 is accepted and returns the exit item on its own.
      if (parent != 0 && parent != kExitItemId) {
        g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "no item %d",
                                              parent);
        return;
      }
      g_dbus_method_invocation_return_value(
          invocation, g_variant_new("(u@(ia{sv}av))", kMenuRevision, self->MenuLayout(parent, depth != 0)));
    } else if (call == "GetGroupProperties") {
      GVariantIter* ids = nullptr;
      g_variant_get(params, "(ai@as)", &ids, nullptr);
      GVariantBuilder builder;
      g_variant_builder_init(&builder, G_VARIANT_TYPE("a(ia{sv})"));
      gint32 id = 0;
      // Unknown ids are left out of the reply instead of raising an error.
      while (ids && g_variant_iter_next(ids, "i", &id)) {
        if (id == 0 || id == kExitItemId) {
          g_variant_builder_add(&builder, "(i@a{sv})", id, self->MenuItemProperties(id));
        }
      }
      if (ids) g_variant_iter_free(ids);
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(@a(ia{sv}))", g_variant_builder_end(&builder)));
    } else if (call == "GetProperty") {
      gint32 id = 0;
      const gchar* name = nullptr;
      g_variant_get(params, "(i&s)", &id, &name);
      GVariant* props = self->MenuItemProperties(id);
      GVariant* value = g_variant_lookup_value(props, name, nullptr);
      // props is floating, so sinking and then unreffing it frees it. value holds its own
      // reference and is released after the reply is built.
      g_variant_unref(g_variant_ref_sink(props));
      if (!value) {
        g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                              "no property %s of item %d", name, id);
        return;
      }
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
      g_variant_unref(value);
    } else if (call == "Event") {
      gint32 id = 0;
      const gchar* eventId = nullptr;
      // The event data and timestamp are skipped; only the item id and event id matter.
      g_variant_get(params, "(i&s@vu)", &id, &eventId, nullptr, nullptr);
      self->MenuEvent(id, eventId);
      g_dbus_method_invocation_return_value(invocation, nullptr);
    } else if (call == "EventGroup") {
      GVariantIter* events = nullptr;
      g_variant_get(params, "(a(isvu))", &events);
      gint32 id = 0;
      const gchar* eventId = nullptr;
      while (events && g_variant_iter_next(events, "(i&s@vu)", &id, &eventId, nullptr, nullptr)) {
        self->MenuEvent(id, eventId);
      }
      if (events) g_variant_iter_free(events);
      // Reports no failed ids, even for events on unknown items.
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
    } else if (call == "AboutToShow") {
      // The menu never changes, so no update is needed before it is shown.
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
    } else if (call == "AboutToShowGroup") {
      g_dbus_method_invocation_return_value(
          invocation, g_variant_new("(@ai@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
                                    g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
    } else {
      // Unlike the item handler, any other method name gets an error here rather than an empty
      // reply.
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "no method %s",
                                            method);
    }
  }

  // Fixed answers that need no state, so the user data is ignored.
  static GVariant* OnMenuProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                                  GError** error, gpointer) {
    const std::string property = name ? name : "";
    if (property == "Version") return g_variant_new_uint32(3);
    if (property == "TextDirection") return g_variant_new_string("ltr");
    if (property == "Status") return g_variant_new_string("normal");
    if (property == "IconThemePath") return g_variant_new_strv(nullptr, 0);
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
    return nullptr;
  }

  // Created in the constructor and kept for the life of the process; the tray thread runs its loop
  // on it.
  GMainContext* context_;
  // While false, every Add returns false and Remove does nothing.
  bool loopRunning_ = false;  // set once in the constructor
  // Parsed once. If either is null, no icon can ever be added.
  GDBusNodeInfo* itemInfo_ = nullptr;
  GDBusNodeInfo* menuInfo_ = nullptr;
  // tray thread only
  GDBusConnection* connection_ = nullptr;
  // Ids of the two exported objects; 0 means not exported.
  guint itemRegistration_ = 0;
  guint menuRegistration_ = 0;
  // The NameOwnerChanged subscription and the closed handler; 0 when not set.
  guint ownerSubscription_ = 0;
  gulong closedHandler_ = 0;
  std::string busName_;
  // Raised by each Add that gets as far as asking for a bus name, and never reset.
  unsigned serial_ = 0;
  // The icon last added, or a default TrayIcon while none is shown.
  TrayIcon icon_;
  bool hostGoneReported_ = false;
};

}  // namespace

// A set handler takes over completely: if its add is empty, the result is false and D-Bus is not
// tried.
bool AddTrayIcon(const TrayIcon& icon) {
  if (std::shared_ptr<const Handler> handler = GetHandler()) {
    return handler->add ? handler->add(icon) : false;
  }
  return DbusTray::Instance().Add(icon);
}

// With a handler set, the D-Bus tray is never touched, even when the handler's remove is empty.
void RemoveTrayIcon(WindowHandle window) {
  if (std::shared_ptr<const Handler> handler = GetHandler()) {
    if (handler->remove) handler->remove(window);
    return;
  }
  DbusTray::Instance().Remove(window);
}

void SetTrayHandler(TrayAdder add, TrayRemover remove) {
  std::shared_ptr<const Handler> handler;
  // Two empty functions clear the handler and bring back the D-Bus tray. The new pointer is built
  // outside the lock, and callers that already hold the old handler finish with it.
  if (add || remove) handler = std::make_shared<const Handler>(Handler{std::move(add), std::move(remove)});
  std::lock_guard<std::mutex> lock(HandlerLock());
  CurrentHandler() = std::move(handler);
}

}  // namespace pos::platform
