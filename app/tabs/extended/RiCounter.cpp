#include "RiCounter.h"

#include <cmath>
#include <cstdlib>

void RiCounter::Prime(double cosine, double sine)
{
    m_previousCosine = cosine;
    m_previousSine = sine;
}

void RiCounter::Restart()
{
    m_count = 0;
    m_countAtThisRi = 0;
    m_countAtPreviousRi = 0;
}

bool RiCounter::Sample(double cosine, double sine, double reference, std::atomic<bool>& clearAtRi, int* count,
                       int* difference)
{
    // A rising zero crossing of the cosine is one pitch; the sine of the
    // sample nearer the zero tells which way (a large step keeps the last way).
    // A sample that reads exactly 0 is on the rising side, so that -, 0, +
    // counts once rather than not at all.
    if (m_previousCosine < 0 && cosine >= 0) {
        if (std::fabs(cosine - m_previousCosine) < DirectionStep) {
            const double deciding = cosine < std::fabs(m_previousCosine) ? sine : m_previousSine;
            m_direction = deciding < 0 ? Up : Down;
        }
        if (m_direction == Up)
            ++m_count;
        else if (m_direction == Down)
            --m_count;
    }

    bool mark = false;
    if (m_armed && reference > MarkLevel) {
        int diff = std::abs(m_count - m_countAtPreviousRi);
        m_countAtThisRi = m_count;
        m_armed = false;
        if (clearAtRi.exchange(false)) {
            m_count = 0;
            m_countAtThisRi = 0;
            diff = 0;
        }
        *count = m_count;
        *difference = diff;
        mark = true;
    } else if (reference <= MarkLevel) {
        m_armed = true;
    }

    m_countAtPreviousRi = m_countAtThisRi;
    m_previousCosine = cosine;
    m_previousSine = sine;
    return mark;
}
