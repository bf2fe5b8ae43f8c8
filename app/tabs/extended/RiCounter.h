#pragma once

#include <atomic>

// Counts signal periods (pitches) from the zero crossings of the cosine, with
// the direction from the sine, and detects reference marks on the reference
// signal. One counter serves one run of the reference-mark counter's worker.
class RiCounter {
public:
    enum Direction { None = 0, Up = 1, Down = 2 };

    // The sample that the first evaluated one is compared with.
    void Prime(double cosine, double sine);
    // Count and the counts remembered at the marks back to 0.
    void Restart();
    // Evaluates one sample (volts). At a reference mark returns true with the
    // count and the difference to the previous mark; a set clearAtRi request
    // restarts the count there (reported as 0, 0) and is cleared.
    bool Sample(double cosine, double sine, double reference, std::atomic<bool>& clearAtRi, int* count,
                int* difference);

    int Count() const { return m_count; }
    Direction LastDirection() const { return m_direction; }

    // Levels in volts: a step of the cosine from which the direction is kept,
    // and the reference level above which a mark is seen.
    static constexpr double DirectionStep = 0.5;
    static constexpr double MarkLevel = 0.6;

private:
    int m_count = 0;
    Direction m_direction = None;
    bool m_armed = true;
    int m_countAtThisRi = 0;
    int m_countAtPreviousRi = 0;
    double m_previousCosine = 0;
    double m_previousSine = 0;
};
