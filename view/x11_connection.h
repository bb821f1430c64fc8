// The X connection that the X11 back end's windows share: one per thread that opens them.
//
// An X server serves a few hundred clients in all, so the editors opened on one thread share one
// connection; it is counted by its windows and closed with the last. Whichever window's idle reads
// the connection, each event goes into the queue of the window it names and waits there for that
// window's own idle (or its idle pump), so a press is never handled by another editor's call.
//
// XCB reports an error of a request in the request's reply or as an event of its connection; no
// process-wide handler is involved, so the host's own connections and handlers are never touched.
//
// Thread safety: the registry and every queue are guarded by one lock of this back end, held only
// while bookkeeping and reading what already waits, never while a handler runs. The audio thread
// never comes here.
#pragma once

#include <xcb/xcb.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <thread>
#include <unordered_map>

namespace x11 {

// What the back end needs of an event of one of its windows.
struct Event {
    enum Kind : std::uint8_t { Exposure, Press, Key };
    Kind kind = Exposure;
    int x = 0, y = 0;           // exposure: the area's corner; press: where, relative to the window
    int width = 0, height = 0;  // exposure only
    std::uint8_t button = 0;    // press: the X button number; key: the key code
    std::uint16_t state = 0;    // press and key: modifiers and buttons held
};

class Connection {
public:
    // This thread's connection, opened on its first use; null when no X server can be reached.
    static Connection* acquire();
    // Gives up one use; the last one closes the connection and deletes this object.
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
    Connection(xcb_connection_t* connection, std::thread::id owner);
    ~Connection();
    void readPending();  // with the lock held
    // What next and nextExposure share: read, then take the window's oldest (exposure) event.
    bool take(xcb_window_t window, Event& event, bool exposureOnly);

    xcb_connection_t* connection;
    std::thread::id owner;
    int users = 1;
    std::size_t maxRequest = 0;
    std::unordered_map<xcb_window_t, std::deque<Event>> queues;
};

}  // namespace x11
