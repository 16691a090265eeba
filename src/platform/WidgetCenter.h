#pragma once

// The home-screen widget is not part of this program; reloads are counted and logged.
class WidgetCenter {
public:
    static WidgetCenter &shared();
    void reloadAllTimelines();
    int reloadCount() const { return m_count; }
    void resetCount() { m_count = 0; }

private:
    int m_count = 0;
};
