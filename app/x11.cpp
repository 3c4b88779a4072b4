// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/x11.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace kiv::x11
{

namespace
{

// Qt's connection to the X server, or none when Qt does not run on X11.
xcb_connection_t* qtConnection()
{
    // The platform name is checked first because the connection below exists only with Qt's xcb
    // plugin. Callers take a null result as "not on X11" and do nothing.
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// The screen number of an X display name (":0.1" is screen 1).
int screenOf(const QByteArray& display)
{
    // The dot is looked for only after the last colon, so dots in a host name do not count:
    // "a.b:0.1" gives 1, while "a.b:0" and an empty name give 0.
    const int colon = display.lastIndexOf(':');
    const int dot = display.indexOf('.', colon + 1);
    return dot < 0 ? 0 : display.mid(dot + 1).toInt();
}

} // namespace

bool connectionBroken()
{
    // The error state is kept by xcb itself, so asking for it sends nothing to the server.
    xcb_connection_t* xcb = qtConnection();
    return xcb && xcb_connection_has_error(xcb);
}

void setUrgencyHint(QWidget* window)
{
    // A widget not yet shown may have no native window, and winId() would create one just for the
    // hint.
    if (!window || !window->isVisible())
        return;
    xcb_connection_t* xcb = qtConnection();
    if (!xcb)
        return;
    const auto id = xcb_window_t(window->winId());
    constexpr uint32_t kUrgency = 1u << 8;
    constexpr int kHintWords = 9;
    uint32_t hints[kHintWords] = {};
    // This waits for the server's answer. A failed request gives a null reply, and the hints then
    // start from all zeros.
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        xcb, xcb_get_property(xcb, 0, id, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 0, kHintWords),
        nullptr);
    if (reply) {
        // The length is in bytes. A shorter property of 20 bytes fills 5 words and leaves the last
        // 4 zero, and a property that is not set has length 0 and copies nothing.
        const int words = std::min(xcb_get_property_value_length(reply) / 4, kHintWords);
        std::memcpy(hints, xcb_get_property_value(reply), std::size_t(words) * 4);
        std::free(reply);
    }
    if (hints[0] & kUrgency)
        return;
    // The replace below writes all nine words, so the flag is added to the hints just read.
    // Writing the flag alone would wipe the window's other hints.
    hints[0] |= kUrgency;
    xcb_change_property(xcb, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32,
                        kHintWords, hints);
    // xcb buffers requests, so without the flush the hint could wait until something else is sent.
    xcb_flush(xcb);
}

// Keeps the last known owner window in owner_. Two events lead to a fresh look at the owner, a
// MANAGER message on the root window and the destruction of the owner's window, and both go
// through readOwner().
class TraySelection::Watch : public QAbstractNativeEventFilter
{
public:
    explicit Watch(std::function<void(bool)> changed) : changed_(std::move(changed))
    {
        xcb_ = qtConnection();
        if (!xcb_)
            return;
        const int screen = screenOf(qgetenv("DISPLAY"));
        const QByteArray name = "_NET_SYSTEM_TRAY_S" + QByteArray::number(screen);
        selection_ = atom(name);
        // Clearing xcb_ tells the destructor that no filter was installed. On this path changed_
        // is not called.
        if (selection_ == XCB_NONE) {
            xcb_ = nullptr;
            return;
        }
        manager_ = atom("MANAGER");
        root_ = xcb_setup_roots_iterator(xcb_get_setup(xcb_)).data->root;
        for (auto it = xcb_setup_roots_iterator(xcb_get_setup(xcb_)); it.rem;
             xcb_screen_next(&it)) {
            if (it.index == screen) {
                root_ = it.data->root;
                break;
            }
        }
        // The events are asked for and the filter installed before the first read, so a manager
        // that appears in between still arrives as an event.
        addEventMask(root_, XCB_EVENT_MASK_STRUCTURE_NOTIFY);
        QCoreApplication::instance()->installNativeEventFilter(this);
        // This calls changed_ from inside the constructor, so whatever the callback uses must
        // already exist.
        readOwner();
    }
    ~Watch() override
    {
        if (xcb_ && QCoreApplication::instance())
            QCoreApplication::instance()->removeNativeEventFilter(this);
    }
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (eventType != "xcb_generic_event_t" || !message)
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        // The top bit marks events sent by another client, as the MANAGER message is: 161 & 0x7f
        // is 33, XCB_CLIENT_MESSAGE.
        switch (event->response_type & 0x7f) {
        case XCB_CLIENT_MESSAGE: {
            const auto* client = static_cast<const xcb_client_message_event_t*>(message);
            // The second data word names the selection being taken, so managers of other
            // selections are passed over.
            if (client->window == root_ && manager_ != XCB_NONE && client->type == manager_ &&
                client->format == 32 && client->data.data32[1] == selection_)
                readOwner();
            break;
        }
        case XCB_DESTROY_NOTIFY: {
            const auto* destroyed = static_cast<const xcb_destroy_notify_event_t*>(message);
            // The server is asked again instead of assuming there is no owner, as another manager
            // may have taken over by now.
            if (owner_ != XCB_NONE && destroyed->window == owner_)
                readOwner();
            break;
        }
        default:
            break;
        }
        // False lets Qt and the other filters handle the event too.
        return false;
    }

private:
    xcb_atom_t atom(const QByteArray& name)
    {
        // The 0 has the server create a missing atom, so the watch also works before any tray
        // manager has run.
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            xcb_, xcb_intern_atom(xcb_, 0, uint16_t(name.size()), name.constData()), nullptr);
        const xcb_atom_t found = reply ? reply->atom : XCB_NONE;
        std::free(reply);
        return found;
    }

    // Adds to the events this client has asked of a window (Qt's own stay asked).
    void addEventMask(xcb_window_t window, uint32_t mask)
    {
        // Setting the event mask replaces all that this client had asked of the window, so the
        // present mask is read and extended.
        xcb_get_window_attributes_reply_t* attributes =
            xcb_get_window_attributes_reply(xcb_, xcb_get_window_attributes(xcb_, window), nullptr);
        if (!attributes)
            return;
        const uint32_t events = attributes->your_event_mask | mask;
        std::free(attributes);
        xcb_change_window_attributes(xcb_, window, XCB_CW_EVENT_MASK, &events);
        xcb_flush(xcb_);
    }

    void readOwner()
    {
        xcb_get_selection_owner_reply_t* reply =
            xcb_get_selection_owner_reply(xcb_, xcb_get_selection_owner(xcb_, selection_), nullptr);
        const xcb_window_t owner = reply ? reply->owner : XCB_NONE;
        std::free(reply);
        // The manager's window is watched for its end.
        if (owner != XCB_NONE && owner != owner_)
            addEventMask(owner, XCB_EVENT_MASK_STRUCTURE_NOTIFY);
        owner_ = owner;
        // Told after each read, without a comparison with the previous state.
        if (changed_)
            changed_(owner != XCB_NONE);
    }

    std::function<void(bool)> changed_;
    // Once the constructor is done, not null exactly when the event filter is installed.
    xcb_connection_t* xcb_ = nullptr;
    xcb_atom_t selection_ = XCB_NONE;
    xcb_atom_t manager_ = XCB_NONE;
    xcb_window_t root_ = XCB_NONE;
    xcb_window_t owner_ = XCB_NONE;
};

TraySelection::TraySelection(std::function<void(bool owned)> changed)
    : watch_(std::make_unique<Watch>(std::move(changed)))
{
}

// Defined here, where Watch is a complete type, as unique_ptr needs that to delete it.
TraySelection::~TraySelection() = default;

} // namespace kiv::x11
