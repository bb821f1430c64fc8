// The headless back end's test controls: scripted mouse, fake clock, paints and presses, bitmaps in memory.
//
// Public API (namespace headless; single-threaded use from the test's user-interface thread):
//   reset()                        clears the script, the clock (tick 0), counters, queued events, bitmaps
//   Clock: setTickCount(ms), advanceTime(ms); getTickCount() reads it. Each sleep of the idle pump
//          advances it by the time slept: sleepCalls(), sleptMilliseconds()
//   Mouse: scriptMouse({{where, buttons}, ...}) replaces the script of mouse-state polls; every poll
//          (one pass of a drag loop) takes the next step; once the script is used up a poll reports the
//          last position with no button held, so a drag always ends. mousePolls(), pendingMouseSteps()
//          dragSteps(from, to, count, buttons) builds a straight path of count steps ending at to
//   Window events, as the window system would deliver them:
//          press(frame, where, buttons)   now; false when the press destroyed the frame (an editor close)
//          paint(frame) / paint(frame, area)   now (the frame draws nothing before its first paint)
//          postPaint(frame), postPress(frame, where, buttons)   queued: a paint waits for the idle pump's
//          single paint dispatch or the frame's idle, a press for the frame's idle
//   Inspection: openWindows(), parentOf(frame), presentCount(frame), presentedArea(frame) (union of all
//          shown rectangles), screenPixel(frame, x, y) (what the window shows, R G B)
//   Bitmaps: setBitmapResource(id, bmpFileBytes) serves CBitmap(id) from memory before the embedded
//          files (the bytes stay valid for the process, like a module's resources, also after reset);
//          an empty vector makes the ID missing. makeBmp(width, height, rgb) builds a 24-bit
//          bottom-up file from top-down R G B rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "view/view_types.h"

class CFrame;

namespace headless {

void reset();

void setTickCount(std::uint32_t ms);
void advanceTime(std::uint32_t ms);
unsigned sleepCalls();
std::uint64_t sleptMilliseconds();

struct MouseStep {
    CPoint where;
    long buttons;
};
void scriptMouse(std::vector<MouseStep> steps);
std::vector<MouseStep> dragSteps(const CPoint& from, const CPoint& to, int count, long buttons);
unsigned mousePolls();
std::size_t pendingMouseSteps();

bool press(CFrame* frame, const CPoint& where, long buttons);
void paint(CFrame* frame);
void paint(CFrame* frame, const CRect& area);
void postPaint(CFrame* frame);
void postPress(CFrame* frame, const CPoint& where, long buttons);

int openWindows();
void* parentOf(CFrame* frame);
unsigned presentCount(CFrame* frame);
CRect presentedArea(CFrame* frame);
const std::uint8_t* screenPixel(CFrame* frame, int x, int y);

void setBitmapResource(int id, std::vector<std::uint8_t> bmpFile);
std::vector<std::uint8_t> makeBmp(int width, int height, const std::uint8_t* rgb);

}  // namespace headless
