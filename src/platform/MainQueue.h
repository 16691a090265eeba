#pragma once
#include <functional>

// "The next turn of the main queue" and fixed delays. In the app they are queued calls on the GUI
// thread; tests may switch to manual mode and step them with the fixed clock. async() and
// asyncAfter() may be called from any thread (platform callbacks hop back through them); the rest
// is for the main thread.
class MainQueue {
public:
    static void async(std::function<void()> work);
    static void asyncAfter(double seconds, std::function<void()> work);

    // Manual mode (tests): nothing runs until drain()/advance() is called. Calls run in order of due
    // time, then in the order they were queued. Leaving manual mode hands the waiting calls to the
    // event loop with their remaining delays.
    static void setManual(bool manual);
    static bool isManual();
    static int pendingCount();
    // Runs every call that is due now (repeats until none is due, so calls queued by calls run too).
    static void drain();
    // Advances the fixed clock by the given seconds, running each delayed call at its moment (the
    // clock reads that moment while it runs). Fixes the clock at now first if it was not fixed.
    static void advance(double seconds);
    // Drops the calls waiting in manual mode.
    static void clear();
};
