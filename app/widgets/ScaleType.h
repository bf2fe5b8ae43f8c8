#pragma once

// Time views of the oscilloscope. The XY view and the linear graph use Absolute.
enum ScaleType {
    Absolute = 1, // time as measured; the plot pages its time axis
    Relative = 2  // x shifted so that the newest sample lies at 0
};
