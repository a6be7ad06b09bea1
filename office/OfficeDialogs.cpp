/*
 * Lists the titles of the dialog windows that one process has mapped on an X display. OpenDialogs
 * connects to the display and walks each screen's window tree from its root with one DialogFinder.
 * The finder interns the atoms it needs once, when it is built, and collects titles as it
 * searches. A viewable window whose _NET_WM_PID matches the process is tested as a dialog and not
 * searched below; any other viewable window is searched below, down to a fixed depth. Every xcb
 * reply is freed through ReplyPtr, and the connection is closed on every return.
 */
#include "office/OfficeDialogs.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace tessaly {

namespace {

// Window managers that reparent put the office's windows one or two levels below the root.
constexpr int kSearchDepth = 3;

// xcb replies are allocated with malloc and must be released with free; this owner does that on
// every return path.
template <class Reply>
using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

template <class Reply>
ReplyPtr<Reply> Owned(Reply* reply) {
  return ReplyPtr<Reply>(reply, &std::free);
}

class DialogFinder {
 public:
  DialogFinder(xcb_connection_t* connection, quint32 pid) : m_connection(connection), m_pid(pid) {
    m_netWmPid = Atom("_NET_WM_PID");
    m_netWmName = Atom("_NET_WM_NAME");
    m_utf8 = Atom("UTF8_STRING");
    m_windowType = Atom("_NET_WM_WINDOW_TYPE");
    m_dialogType = Atom("_NET_WM_WINDOW_TYPE_DIALOG");
  }

  // Depth counts from 0 at the root. With kSearchDepth 3, Search(root,0) reads the root's
  // children, recurses to depth 1 and then 2, and stops there, since 2+1<3 fails: windows up to
  // three levels below the root are examined.
  void Search(xcb_window_t parent, int depth) {
    auto tree =
        Owned(xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, parent), nullptr));
    // A window that vanished since it was listed gives no reply, and its subtree is skipped.
    if (!tree) return;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    for (int i = 0; i < count; ++i) {
      const xcb_window_t window = children[i];
      // Unmapped windows and override-redirect ones (menus, tooltips) are skipped together with
      // everything below them.
      if (!IsViewable(window)) continue;
      if (OwnerPid(window) == m_pid) {
        if (IsDialog(window)) m_titles << Title(window);
      } else if (depth + 1 < kSearchDepth) {
        Search(window, depth + 1);
      }
    }
  }

  const QStringList& Titles() const { return m_titles; }

 private:
  xcb_atom_t Atom(const char* name) {
    auto reply = Owned(xcb_intern_atom_reply(
        m_connection, xcb_intern_atom(m_connection, 0, static_cast<uint16_t>(strlen(name)), name),
        nullptr));
    // When interning fails the atom is NONE, and lookups of that property then find nothing.
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  }

  // `longs` counts 32-bit units; the default of 256 reads at most 1024 bytes, which bounds the
  // title length.
  ReplyPtr<xcb_get_property_reply_t> Property(xcb_window_t window, xcb_atom_t property,
                                              xcb_atom_t type, uint32_t longs = 256) {
    return Owned(xcb_get_property_reply(
        m_connection, xcb_get_property(m_connection, 0, window, property, type, 0, longs),
        nullptr));
  }

  bool IsViewable(xcb_window_t window) {
    auto attributes = Owned(xcb_get_window_attributes_reply(
        m_connection, xcb_get_window_attributes(m_connection, window), nullptr));
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
           !attributes->override_redirect;
  }

  quint32 OwnerPid(xcb_window_t window) {
    auto reply = Property(window, m_netWmPid, XCB_ATOM_CARDINAL, 1);
    // A window without a usable _NET_WM_PID yields 0, which never matches, since OpenDialogs
    // returns early for pid <= 0.
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4) return 0;
    return *static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
  }

  // A prompt or message box: it belongs to another window, or says it is a dialog, or
  // (without a window manager the office sets no window type) it cannot be resized,
  // which the office's document windows always can.
  bool IsDialog(xcb_window_t window) {
    auto transient = Property(window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 1);
    // WM_TRANSIENT_FOR holds a single 4-byte window id.
    if (transient && xcb_get_property_value_length(transient.get()) >= 4) return true;

    auto types = Property(window, m_windowType, XCB_ATOM_ATOM);
    if (types && types->format == 32) {
      const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(types.get()));
      // The length is in bytes; each atom takes 4.
      const int n = xcb_get_property_value_length(types.get()) / 4;
      for (int i = 0; i < n; ++i) {
        if (atoms[i] == m_dialogType) return true;
      }
    }

    // WM_SIZE_HINTS: flags, 4 obsolete fields, then min width/height, max width/height.
    auto hints = Property(window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 18);
    // 36 bytes are the first nine fields, through max height at index 8.
    if (hints && hints->format == 32 && xcb_get_property_value_length(hints.get()) >= 36) {
      const auto* v = static_cast<const int32_t*>(xcb_get_property_value(hints.get()));
      constexpr int32_t kMinSize = 1 << 4;
      constexpr int32_t kMaxSize = 1 << 5;
      // Example: flags 48 (min and max size set), with min 400x300 equal to max 400x300, marks a
      // window of fixed size; v[5] > 0 rules out hints of zero size.
      if ((v[0] & kMinSize) && (v[0] & kMaxSize) && v[5] == v[7] && v[6] == v[8] && v[5] > 0)
        return true;
    }
    return false;
  }

  // Prefers the UTF-8 _NET_WM_NAME and falls back to the Latin-1 WM_NAME; a window with neither
  // still adds an empty title.
  QString Title(xcb_window_t window) {
    auto name = Property(window, m_netWmName, m_utf8);
    if (name && xcb_get_property_value_length(name.get()) > 0) {
      return QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(name.get())),
                               xcb_get_property_value_length(name.get()));
    }
    name = Property(window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING);
    if (name && xcb_get_property_value_length(name.get()) > 0) {
      return QString::fromLatin1(static_cast<const char*>(xcb_get_property_value(name.get())),
                                 xcb_get_property_value_length(name.get()));
    }
    return QString();
  }

  xcb_connection_t* m_connection;
  quint32 m_pid;
  xcb_atom_t m_netWmPid = XCB_ATOM_NONE;
  xcb_atom_t m_netWmName = XCB_ATOM_NONE;
  xcb_atom_t m_utf8 = XCB_ATOM_NONE;
  xcb_atom_t m_windowType = XCB_ATOM_NONE;
  xcb_atom_t m_dialogType = XCB_ATOM_NONE;
  QStringList m_titles;
};

}  // namespace

QStringList OfficeDialogs::OpenDialogs(qint64 pid, const QString& display) {
  if (pid <= 0) return {};
  const QByteArray name = display.toLocal8Bit();
  int screenNumber = 0;
  // An empty name hands null to xcb, which then uses the DISPLAY environment variable.
  xcb_connection_t* connection =
      xcb_connect(name.isEmpty() ? nullptr : name.constData(), &screenNumber);
  // An xcb connection that failed must still be disconnected, so the closer is set up before the
  // error check.
  const auto closer =
      std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)>(connection, &xcb_disconnect);
  if (xcb_connection_has_error(connection)) return {};

  DialogFinder finder(connection, static_cast<quint32>(pid));
  // Every screen of the display is searched, each from its own root.
  for (auto it = xcb_setup_roots_iterator(xcb_get_setup(connection)); it.rem;
       xcb_screen_next(&it)) {
    finder.Search(it.data->root, 0);
  }
  return finder.Titles();
}

}  // namespace tessaly
