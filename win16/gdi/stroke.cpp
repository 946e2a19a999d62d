// Capsules row by row: the row through pixel centres meets a capsule in one
// interval (a capsule is convex), the union of where it meets the two end
// discs and the band between them.
#include "win16/gdi/stroke.h"

#include <algorithm>
#include <cmath>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "win16/gdi/objects.h"

namespace win16::gdi {
namespace {

constexpr double INF = std::numeric_limits<double>::infinity();

// ceil(v) for values that fit an int, without a library call.
inline int Ceil(double v) {
    const int i = static_cast<int>(v);
    return i + (v > i);
}

// One of the band's two pairs of sides as an interval of x for each row:
// k * x + c * ey in [p, q], x measured from the segment's start and ey the
// row centre's height above it. Its ends move by `slope` for each unit of
// ey. When k is nil the sides run along the rows: every x, in the rows
// where c * ey lies in [p, q] (eyFrom to eyTo), and none in the others.
struct Sides {
    double lo = -INF;
    double hi = INF;
    double slope = 0;
    double eyFrom = -INF;
    double eyTo = INF;

    Sides(double k, double c, double p, double q) {
        if (std::fabs(k) < 1e-12) {
            // (k, c) is a unit vector: c is not nil.
            eyFrom = (c > 0 ? p : q) / c;
            eyTo = (c > 0 ? q : p) / c;
            return;
        }
        lo = (k > 0 ? p : q) / k;
        hi = (k > 0 ? q : p) / k;
        slope = -c / k;
    }
};

// Writes `count` pixels of one colour: four at a time where the processor can.
inline void FillPixels(std::uint32_t* p, int count, std::uint32_t argb) {
#if defined(__SSE2__)
    const __m128i four = _mm_set1_epi32(static_cast<int>(argb));
    for (; count >= 4; count -= 4, p += 4) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), four);
    }
#endif
    for (; count > 0; --count) {
        *p++ = argb;
    }
}

// The lit pixels [x0, x1) of `rows` rows from `row`.
struct RowRun {
    int row;
    int rows;
    int x0;
    int x1;
};

// Rows found before any is written; about as many lines of memory as a core
// can wait for at once.
constexpr int BATCH = 32;

}  // namespace

Stroker::Stroker(Surface& surface, const PixelRect& clip, std::uint32_t rgb, double halfWidth)
    : surface_(surface),
      clipX0_(std::max(clip.x, 0)),
      clipY0_(std::max(clip.y, 0)),
      clipX1_(std::min(clip.x + clip.width, surface.width())),
      clipY1_(std::min(clip.y + clip.height, surface.height())),
      argb_(Opaque(rgb)),
      half_(std::max(halfWidth, 0.0)) {
    pixels_ = surface.pixels(stride_);
}

Stroker::~Stroker() {
    if (drew_) {
        surface_.pixelsChanged();
    }
}

void Stroker::segment(const StrokePoint& a, const StrokePoint& b) {
    if (pixels_ == nullptr || clipX0_ >= clipX1_ || clipY0_ >= clipY1_ || !std::isfinite(a.x) ||
        !std::isfinite(a.y) || !std::isfinite(b.x) || !std::isfinite(b.y)) {
        return;
    }
    const double h = half_;
    const double lowY = clipY0_ - 1.0;
    const double highY = clipY1_ + 1.0;
    // The rows whose centre lies in [from, to), clamped before they become integers.
    const auto rowsOf = [&](double from, double to, int& first, int& end) {
        first = std::max(Ceil(std::clamp(from - 0.5, lowY, highY)), clipY0_);
        end = std::min(Ceil(std::clamp(to - 0.5, lowY, highY)), clipY1_);
    };
    int rowFirst = 0;
    int rowEnd = 0;
    rowsOf(std::min(a.y, b.y) - h, std::max(a.y, b.y) + h, rowFirst, rowEnd);
    // Only the rows within h of an end point can meet its disc.
    int discA0 = 0, discA1 = 0, discB0 = 0, discB1 = 0;
    rowsOf(a.y - h, a.y + h + 1, discA0, discA1);
    rowsOf(b.y - h, b.y + h + 1, discB0, discB1);

    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double length = std::hypot(dx, dy);
    const bool band = length > 1e-9;
    const double ux = band ? dx / length : 1.0;  // along the segment
    const double uy = band ? dy / length : 0.0;
    // With x measured from a: along = x * ux + ey * uy in [0, length],
    // across = -x * uy + ey * ux in [-h, h].
    const Sides along(ux, uy, 0.0, length);
    const Sides across(-uy, ux, -h, h);
    // The rows that the band crosses at all: those whose ey lies in
    // [eyFrom, eyTo], where sides along the rows limit it.
    int bandFirst = rowEnd;
    int bandEnd = rowEnd;
    if (band) {
        const double eyFrom = std::max(along.eyFrom, across.eyFrom);
        const double eyTo = std::min(along.eyTo, across.eyTo);
        bandFirst = std::max(rowFirst, Ceil(std::clamp(a.y + eyFrom - 0.5, lowY, highY)));
        bandEnd = std::min(rowEnd, -Ceil(-std::clamp(a.y + eyTo - 0.5, lowY, highY)) + 1);
    }
    // A segment along a row or a column lights few distinct runs (its middle
    // rows or its rows are all alike): those are kept as runs for the display
    // to fill; any other segment marks its tiles.
    const bool alongAxis = band && (dx == 0 || dy == 0);
    const double hh = h * h;
    const double lowX = clipX0_ - 1.0;
    const double highX = clipX1_ + 1.0;
    int markedRow = -1;  // tiles [markedFirst, markedLast] of this tile row are marked
    int markedFirst = 0;
    int markedLast = 0;
    // The rows go out in batches: their lit pixels are found first, then the
    // lines of memory they lie on are asked for all at once, and only then
    // written. The rows of an outline lie on distinct lines that have seldom
    // been touched lately, and waiting for them one after the other is most
    // of the cost of drawing.
    RowRun batch[BATCH];
    int count = 0;
    const auto at = [&](int row, int x) { return pixels_ + static_cast<std::ptrdiff_t>(row) * stride_ + x; };
    const auto ask = [&](int row, int x) { __builtin_prefetch(at(row, x), 1); };
    const auto write = [&]() {
        for (int i = 0; i < count; ++i) {
            ask(batch[i].row, batch[i].x0);
            ask(batch[i].row, batch[i].x1 - 1);
        }
        for (int i = 0; i < count; ++i) {
            const RowRun& run = batch[i];
            if (run.rows > 1) {
                // A band down a column: its rows are asked for a batch ahead.
                const int end = run.row + run.rows;
                for (int r = run.row + 1; r < std::min(end, run.row + BATCH); ++r) {
                    ask(r, run.x0);
                }
                for (int r = run.row; r < end; ++r) {
                    if (r + BATCH < end) {
                        ask(r + BATCH, run.x0);
                    }
                    FillPixels(at(r, run.x0), run.x1 - run.x0, argb_);
                }
                surface_.recordSpan(run.row, run.x0, run.x1, argb_, run.rows);
                continue;
            }
            FillPixels(at(run.row, run.x0), run.x1 - run.x0, argb_);
            if (alongAxis) {
                surface_.recordSpan(run.row, run.x0, run.x1, argb_);
                continue;
            }
            // Rows of one tile row mostly light the same tiles: mark only what
            // this segment has not marked in that tile row yet (rows and columns
            // here are never negative).
            const int tileRow = static_cast<int>(static_cast<unsigned>(run.row) / Surface::TILE);
            const int first = static_cast<int>(static_cast<unsigned>(run.x0) / Surface::TILE);
            const int last = static_cast<int>(static_cast<unsigned>(run.x1 - 1) / Surface::TILE);
            if (tileRow != markedRow) {
                markedRow = tileRow;
                markedFirst = first;
                markedLast = last;
            } else if (first >= markedFirst && last <= markedLast) {
                continue;
            } else {
                markedFirst = std::min(markedFirst, first);
                markedLast = std::max(markedLast, last);
            }
            surface_.markRow(run.row, run.x0, run.x1);
        }
        count = 0;
    };
    // The row centre counts along in floating point: converting the row
    // every time costs more than the rest of the row's arithmetic.
    double yc = rowFirst + 0.5;
    for (int row = rowFirst; row < rowEnd; ++row, yc += 1.0) {
        double lo = INF;
        double hi = -INF;
        if (row >= bandFirst && row < bandEnd) {
            const double ey = yc - a.y;
            const double bandLo = std::max(along.lo + along.slope * ey, across.lo + across.slope * ey);
            const double bandHi = std::min(along.hi + along.slope * ey, across.hi + across.slope * ey);
            if (bandLo <= bandHi) {  // past the band's corners a row misses it
                lo = a.x + bandLo;
                hi = a.x + bandHi;
            }
        }
        // Widened by where the row meets the disc around `end`.
        const auto disc = [&](const StrokePoint& end) {
            const double ey = yc - end.y;
            if (ey * ey <= hh) {
                const double d = std::sqrt(hh - ey * ey);
                lo = std::min(lo, end.x - d);
                hi = std::max(hi, end.x + d);
            }
        };
        if (row >= discA0 && row < discA1) {
            disc(a);
        }
        if (row >= discB0 && row < discB1) {
            disc(b);
        }
        if (!(lo < hi)) {
            continue;
        }
        // Pixel centres in [lo, hi); the ends clamped first, as they may lie anywhere.
        const int x0 = std::max(Ceil(std::clamp(lo - 0.5, lowX, highX)), clipX0_);
        const int x1 = std::min(Ceil(std::clamp(hi - 0.5, lowX, highX)), clipX1_);
        if (x0 >= x1) {
            continue;
        }
        drew_ = true;
        if (alongAxis && dx == 0 && row == bandFirst && bandEnd > bandFirst) {
            // Down a column every row of the band lights the same pixels
            // (the end discs are no wider): all of them at once.
            batch[count++] = RowRun{bandFirst, bandEnd - bandFirst, x0, x1};
            row = bandEnd - 1;
            yc = row + 0.5;
        } else {
            batch[count++] = RowRun{row, 1, x0, x1};
        }
        if (count == BATCH) {
            write();
        }
    }
    write();
}

void Stroker::polyline(const StrokePoint* points, int count) {
    if (count == 1) {
        segment(points[0], points[0]);
    }
    for (int i = 1; i < count; ++i) {
        segment(points[i - 1], points[i]);
    }
}

}  // namespace win16::gdi
