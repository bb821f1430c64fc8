// An X connection of the X11 back end, with an event queue for each window made on it.
//
// Events read from the connection go into the queue of the window they name and wait there for that
// window's own idle (or its idle pump), which may take one kind out of order (an exposure).
//
// XCB reports an error of a request in the request's reply or as an event of its connection; no
// process-wide handler is involved, so the host's own connections and handlers are never touched.
//
// Thread safety: the queues are guarded by one lock of this back end, held only while bookkeeping and
// reading what already waits, never while a handler runs. The audio thread never comes here.
#pragma once

#include <xcb/xcb.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <unordered_map>

namespace x11 {

// What the back end needs of an event of one of its windows.
struct Event {
    enum Kind : std::uint8_t { Exposure, Press };
    Kind kind = Exposure;
    int x = 0, y = 0;           // exposure: the area's corner; press: where, relative to the window
    int width = 0, height = 0;  // exposure only
    std::uint8_t button = 0;    // press only: the X button number
    std::uint16_t state = 0;    // press only: modifiers and buttons held
};

class Connection {
public:
    // A new connection; null when no X server can be reached.
    static Connection* acquire();
    // Closes the connection and deletes this object.
    void release();

    xcb_connection_t* get() const { return connection; }
    // The longest request the server takes, in bytes.
    std::size_t maxRequestBytes() const { return maxRequest; }

    // Events of window are queued from now on / no longer (what waits for it is dropped).
    void watch(xcb_window_t window);
    void unwatch(xcb_window_t window);
    // Reads what the server has sent, then takes the oldest event waiting for window (or its oldest
    // exposure only); false when there is none.
    bool next(xcb_window_t window, Event& event);
    bool nextExposure(xcb_window_t window, Event& event);

    // One round trip: the server has handled every request made so far. False when the connection broke.
    bool sync();

    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

private:
    explicit Connection(xcb_connection_t* connection);
    ~Connection();
    void readPending();  // with the lock held

    xcb_connection_t* connection;
    std::size_t maxRequest = 0;
    std::unordered_map<xcb_window_t, std::deque<Event>> queues;
};

}  // namespace x11
