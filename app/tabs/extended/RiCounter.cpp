#include "RiCounter.h"

#include <cmath>
#include <cstdlib>

void RiCounter::Prime(double cosine, double sine)
{
    m_previousCosine = cosine;
    m_previousSine = sine;
    m_belowZero = cosine < 0;
}

void RiCounter::Restart()
{
    m_count = 0;
    m_countAtThisRi = 0;
    m_countAtPreviousRi = 0;
    m_guessed = false;
}

bool RiCounter::Sample(double cosine, double sine, double reference, std::atomic<bool>& clearAtRi, Mark* mark)
{
    // A rising zero crossing of the cosine is one pitch: a positive cosine
    // after a negative one, with samples reading exactly 0 in between taken
    // as neither side (-, 0, + counts once, -, 0, - not at all). The sine of
    // the sample nearer the zero tells which way; a large step keeps the last
    // way, and the next mark is then not a valid count.
    if (cosine > 0 && m_belowZero) {
        if (std::fabs(cosine - m_previousCosine) < DirectionStep) {
            const double deciding = cosine < std::fabs(m_previousCosine) ? sine : m_previousSine;
            m_direction = deciding < 0 ? Up : Down;
        } else {
            m_guessed = true;
            ++m_crossingsWithoutDirection;
        }
        if (m_direction == Up)
            ++m_count;
        else if (m_direction == Down)
            --m_count;
    }
    if (cosine != 0)
        m_belowZero = cosine < 0;

    bool seen = false;
    if (m_armed && reference > MarkLevel) {
        Mark found;
        found.difference = std::abs(m_count - m_countAtPreviousRi);
        found.valid = !m_guessed;
        m_guessed = false;
        m_countAtThisRi = m_count;
        m_armed = false;
        if (clearAtRi.exchange(false)) {
            m_count = 0;
            m_countAtThisRi = 0;
            found.difference = 0;
            found.valid = true;
        }
        found.count = m_count;
        *mark = found;
        seen = true;
    } else if (reference <= MarkLevel) {
        m_armed = true;
    }

    m_countAtPreviousRi = m_countAtThisRi;
    m_previousCosine = cosine;
    m_previousSine = sine;
    return seen;
}
