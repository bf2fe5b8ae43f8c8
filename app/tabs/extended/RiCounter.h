#pragma once

#include <atomic>

// Counts signal periods (pitches) from the zero crossings of the cosine, with
// the direction from the sine, and detects reference marks on the reference
// signal. One counter serves one run of the reference-mark counter's worker.
class RiCounter {
public:
    enum Direction { None = 0, Up = 1, Down = 2 };

    // One reference mark: the count there and the difference to the previous
    // mark. Not valid when a crossing since the previous mark (or the start)
    // came with a step too large to take its direction from, so that it was
    // counted the last way or not at all.
    struct Mark {
        int count = 0;
        int difference = 0;
        bool valid = true;
    };

    // The sample that the first evaluated one is compared with.
    void Prime(double cosine, double sine);
    // Count and the counts remembered at the marks back to 0; the next mark
    // is valid unless a crossing without a direction comes first.
    void Restart();
    // Evaluates one sample (volts). At a reference mark returns true and
    // fills mark; a set clearAtRi request restarts the count there (reported
    // as a valid 0, 0) and is cleared.
    bool Sample(double cosine, double sine, double reference, std::atomic<bool>& clearAtRi, Mark* mark);

    int Count() const { return m_count; }
    Direction LastDirection() const { return m_direction; }
    // Crossings that had no direction of their own, over the counter's life.
    long CrossingsWithoutDirection() const { return m_crossingsWithoutDirection; }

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
    // The last cosine that was not exactly 0 was negative.
    bool m_belowZero = false;
    // A crossing without a direction since the previous mark or restart.
    bool m_guessed = false;
    long m_crossingsWithoutDirection = 0;
};
