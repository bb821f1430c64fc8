// Points, rectangles and mouse-state bits shared by the view layer, its back ends and its users.
//
// Public API:
//   CPoint(x, y)                      panel pixels, origin top left, y down
//   CRect(left, top, right, bottom)   getWidth(), getHeight(), pointInside(p) (right and bottom edges
//                                     count as inside), unite(r), bound(r), isEmpty()
//   MouseState { CPoint where; long buttons; }   buttons is an OR of the bits below
//   kMouseLeft, kMouseMiddle, kMouseRight, kModifierShift, kModifierControl, kModifierAlt
#pragma once

#include <algorithm>

struct CPoint {
    int x = 0;
    int y = 0;
    constexpr CPoint() = default;
    constexpr CPoint(int px, int py) : x(px), y(py) {}
    constexpr bool operator==(const CPoint& o) const { return x == o.x && y == o.y; }
    constexpr bool operator!=(const CPoint& o) const { return !(*this == o); }
};

struct CRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    constexpr CRect() = default;
    constexpr CRect(int l, int t, int r, int b) : left(l), top(t), right(r), bottom(b) {}

    constexpr int getWidth() const { return right - left; }
    constexpr int getHeight() const { return bottom - top; }
    constexpr bool isEmpty() const { return right <= left || bottom <= top; }
    // Hit testing counts the right and bottom edges as inside, as the panel's presses expect.
    constexpr bool pointInside(const CPoint& p) const {
        return p.x >= left && p.x <= right && p.y >= top && p.y <= bottom;
    }
    // Smallest rectangle holding both; an empty one adds nothing.
    CRect& unite(const CRect& r) {
        if (r.isEmpty()) return *this;
        if (isEmpty()) return *this = r;
        left = std::min(left, r.left), top = std::min(top, r.top);
        right = std::max(right, r.right), bottom = std::max(bottom, r.bottom);
        return *this;
    }
    // Intersection; empty when they do not meet.
    CRect& bound(const CRect& r) {
        left = std::max(left, r.left), top = std::max(top, r.top);
        right = std::min(right, r.right), bottom = std::min(bottom, r.bottom);
        if (isEmpty()) *this = CRect();
        return *this;
    }
    constexpr bool operator==(const CRect& o) const {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
    constexpr bool operator!=(const CRect& o) const { return !(*this == o); }
};

// Mouse buttons and modifier keys as one word, the form presses and mouse-state polls report.
enum MouseBits : long {
    kMouseLeft = 1 << 0,
    kMouseMiddle = 1 << 1,
    kMouseRight = 1 << 2,
    kModifierShift = 1 << 3,
    kModifierControl = 1 << 4,
    kModifierAlt = 1 << 5,
};
constexpr long kMouseButtons = kMouseLeft | kMouseMiddle | kMouseRight;

struct MouseState {
    CPoint where;      // in panel pixels
    long buttons = 0;  // buttons held and modifiers, MouseBits
};
