// The X11 back end's shared connections: one per opening thread, counted, with an event queue per window.
#include "view/x11_connection.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace x11 {
namespace {

std::mutex stateLock;               // guards the registry and every connection's uses and queues
std::vector<Connection*> registry;  // the open connections, at most one in use per thread
std::mutex connectLock;             // one connection attempt at a time

}  // namespace

Connection::Connection(xcb_connection_t* c, std::thread::id thread) : connection(c), owner(thread) {
    maxRequest = static_cast<std::size_t>(xcb_get_maximum_request_length(c)) * 4;
}

Connection::~Connection() { xcb_disconnect(connection); }

Connection* Connection::acquire() {
    const std::thread::id self = std::this_thread::get_id();
    {
        std::lock_guard<std::mutex> guard(stateLock);
        for (Connection* c : registry)
            // A connection the server dropped serves its windows to the end, but no new one.
            if (c->owner == self && !xcb_connection_has_error(c->connection)) {
                ++c->users;
                return c;
            }
    }
    // Connecting can take a while; nobody else waits for this thread's connection meanwhile. The
    // authority file's name comes from a static buffer of libXau: one thread of ours connects at a time.
    xcb_connection_t* raw = nullptr;
    {
        std::lock_guard<std::mutex> guard(connectLock);
        raw = xcb_connect(nullptr, nullptr);
    }
    if (xcb_connection_has_error(raw)) {
        xcb_disconnect(raw);
        return nullptr;
    }
    auto* c = new Connection(raw, self);
    std::lock_guard<std::mutex> guard(stateLock);
    registry.push_back(c);
    return c;
}

void Connection::release() {
    {
        std::lock_guard<std::mutex> guard(stateLock);
        if (--users > 0) return;
        registry.erase(std::remove(registry.begin(), registry.end(), this), registry.end());
    }
    delete this;
}

void Connection::watch(xcb_window_t window) {
    std::lock_guard<std::mutex> guard(stateLock);
    queues[window].clear();
}

void Connection::unwatch(xcb_window_t window) {
    std::lock_guard<std::mutex> guard(stateLock);
    queues.erase(window);
}

void Connection::readPending() {
    while (xcb_generic_event_t* raw = xcb_poll_for_event(connection)) {
        Event event;
        xcb_window_t window = XCB_NONE;
        switch (raw->response_type & 0x7F) {  // the top bit only marks events another client sent
            case XCB_EXPOSE: {
                const auto* e = reinterpret_cast<const xcb_expose_event_t*>(raw);
                window = e->window;
                event.kind = Event::Exposure;
                event.x = e->x, event.y = e->y, event.width = e->width, event.height = e->height;
                break;
            }
            case XCB_BUTTON_PRESS: {
                const auto* e = reinterpret_cast<const xcb_button_press_event_t*>(raw);
                window = e->event;
                event.kind = Event::Press;
                event.x = e->event_x, event.y = e->event_y, event.button = e->detail, event.state = e->state;
                break;
            }
            case XCB_KEY_PRESS: {  // only windows that asked for keys get them
                const auto* e = reinterpret_cast<const xcb_key_press_event_t*>(raw);
                window = e->event;
                event.kind = Event::Key;
                event.button = e->detail, event.state = e->state;
                break;
            }
            default: break;  // errors of our requests (a parent the host destroyed first) and the rest
        }
        std::free(raw);
        if (window == XCB_NONE) continue;
        const auto queue = queues.find(window);
        if (queue != queues.end()) queue->second.push_back(event);  // else a window already destroyed
    }
}

bool Connection::next(xcb_window_t window, Event& event) { return take(window, event, false); }

bool Connection::nextExposure(xcb_window_t window, Event& event) { return take(window, event, true); }

bool Connection::take(xcb_window_t window, Event& event, bool exposureOnly) {
    std::lock_guard<std::mutex> guard(stateLock);
    readPending();
    const auto queue = queues.find(window);
    if (queue == queues.end()) return false;
    std::deque<Event>& events = queue->second;
    const auto found = exposureOnly ? std::find_if(events.begin(), events.end(),
                                                   [](const Event& e) { return e.kind == Event::Exposure; })
                                    : events.begin();
    if (found == events.end()) return false;
    event = *found;
    events.erase(found);
    return true;
}

bool Connection::sync() {
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    return !xcb_connection_has_error(connection);
}

}  // namespace x11
