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

// The pixels a surface lets a stroke write: its clip, [x0, x1) x [y0, y1).
struct PixelBox {
    int x0;
    int y0;
    int x1;
    int y1;
};

// Step one: where one segment's capsule lies, row by row. The rows it may
// light, those its end discs and its band can meet, and for each row the
// pixels whose centres lie inside.
class Capsule {
public:
    Capsule(const StrokePoint& a, const StrokePoint& b, double h, const PixelBox& clip)
        : a_(a),
          b_(b),
          hh_(h * h),
          clip_(clip),
          lowX_(clip.x0 - 1.0),
          highX_(clip.x1 + 1.0),
          lowY_(clip.y0 - 1.0),
          highY_(clip.y1 + 1.0),
          dx_(b.x - a.x),
          dy_(b.y - a.y),
          length_(std::hypot(dx_, dy_)),
          band_(length_ > 1e-9),
          // With x measured from a: along = x * ux + ey * uy in [0, length],
          // across = -x * uy + ey * ux in [-h, h].
          along_(ux(), uy(), 0.0, length_),
          across_(-uy(), ux(), -h, h) {
        rowsOf(std::min(a.y, b.y) - h, std::max(a.y, b.y) + h, rowFirst, rowEnd);
        // Only the rows within h of an end point can meet its disc.
        rowsOf(a.y - h, a.y + h + 1, discA0_, discA1_);
        rowsOf(b.y - h, b.y + h + 1, discB0_, discB1_);
        // The rows that the band crosses at all: those whose ey lies in
        // [eyFrom, eyTo], where sides along the rows limit it.
        bandFirst = rowEnd;
        bandEnd = rowEnd;
        if (band_) {
            const double eyFrom = std::max(along_.eyFrom, across_.eyFrom);
            const double eyTo = std::min(along_.eyTo, across_.eyTo);
            bandFirst = std::max(rowFirst, Ceil(std::clamp(a.y + eyFrom - 0.5, lowY_, highY_)));
            bandEnd = std::min(rowEnd, -Ceil(-std::clamp(a.y + eyTo - 0.5, lowY_, highY_)) + 1);
        }
    }

    // A segment along a row or a column lights few distinct runs (its middle
    // rows or its rows are all alike).
    bool alongAxis() const { return band_ && (dx_ == 0 || dy_ == 0); }
    // Down a column every row of the band lights the same pixels (the end
    // discs are no wider): the band's first row stands for all of them.
    bool columnBandAt(int row) const { return alongAxis() && dx_ == 0 && row == bandFirst && bandEnd > bandFirst; }

    // The lit pixels [x0, x1) of `row`, whose centre is at `yc`; false when it has none.
    bool litPixels(int row, double yc, int& x0, int& x1) const {
        double lo = INF;
        double hi = -INF;
        if (row >= bandFirst && row < bandEnd) {
            const double ey = yc - a_.y;
            const double bandLo = std::max(along_.lo + along_.slope * ey, across_.lo + across_.slope * ey);
            const double bandHi = std::min(along_.hi + along_.slope * ey, across_.hi + across_.slope * ey);
            if (bandLo <= bandHi) {  // past the band's corners a row misses it
                lo = a_.x + bandLo;
                hi = a_.x + bandHi;
            }
        }
        double top = -INF;  // the rightmost point where the row touches an end disc's top
        if (row >= discA0_ && row < discA1_) {
            widenByDisc(a_, yc, lo, hi, top);
        }
        if (row >= discB0_ && row < discB1_) {
            widenByDisc(b_, yc, lo, hi, top);
        }
        if (!(lo <= hi)) {
            return false;
        }
        // Pixel centres in [lo, hi); the ends clamped first, as they may lie anywhere.
        x0 = std::max(Ceil(std::clamp(lo - 0.5, lowX_, highX_)), clip_.x0);
        const int end = Ceil(std::clamp(hi - 0.5, lowX_, highX_));
        // A centre on the boundary is lit where the inside lies to its right,
        // or on a level stretch, below it: the point on top of a disc is, at
        // the right end of the row as alone (the X protocol's wide lines).
        const bool topAtEnd = top == hi && end + 0.5 == hi;
        x1 = std::min(end + (topAtEnd ? 1 : 0), clip_.x1);
        return x0 < x1;
    }

    int rowFirst = 0;  // the rows [rowFirst, rowEnd) may be lit
    int rowEnd = 0;
    int bandFirst = 0;  // the rows [bandFirst, bandEnd) meet the band
    int bandEnd = 0;

private:
    double ux() const { return band_ ? dx_ / length_ : 1.0; }  // along the segment
    double uy() const { return band_ ? dy_ / length_ : 0.0; }
    // The rows whose centre lies in [from, to), clamped before they become integers.
    void rowsOf(double from, double to, int& first, int& end) const {
        first = std::max(Ceil(std::clamp(from - 0.5, lowY_, highY_)), clip_.y0);
        end = std::min(Ceil(std::clamp(to - 0.5, lowY_, highY_)), clip_.y1);
    }
    // [lo, hi] widened by where the row at `yc` meets the disc around `end`;
    // `top` moved right to where the row only touches the disc from above.
    void widenByDisc(const StrokePoint& end, double yc, double& lo, double& hi, double& top) const {
        const double ey = yc - end.y;
        if (ey * ey <= hh_) {
            const double d = std::sqrt(hh_ - ey * ey);
            lo = std::min(lo, end.x - d);
            hi = std::max(hi, end.x + d);
            if (d == 0 && ey < 0) {
                top = std::max(top, end.x);
            }
        }
    }

    StrokePoint a_;
    StrokePoint b_;
    double hh_;
    PixelBox clip_;
    double lowX_;
    double highX_;
    double lowY_;
    double highY_;
    double dx_;
    double dy_;
    double length_;
    bool band_;
    Sides along_;
    Sides across_;
    int discA0_ = 0;
    int discA1_ = 0;
    int discB0_ = 0;
    int discB1_ = 0;
};

// Steps two and three: the rows go out in batches. Their lit pixels are
// found first, then the lines of memory they lie on are asked for all at
// once, and only then written. The rows of an outline lie on distinct lines
// that have seldom been touched lately, and waiting for them one after the
// other is most of the cost of drawing. Its steps are inlined into the
// segment's loop, so that its counts stay in registers while it writes.
class RowWriter {
public:
    // `alongAxis`: the runs are kept as runs for the display to fill; any
    // other segment's rows mark their tiles.
    RowWriter(Surface& surface, std::uint32_t* pixels, int stride, std::uint32_t argb, bool alongAxis)
        : surface_(surface), pixels_(pixels), stride_(stride), argb_(argb), alongAxis_(alongAxis) {}

    [[gnu::always_inline]] void add(const RowRun& run) {
        batch_[count_++] = run;
        if (count_ == BATCH) {
            write();
        }
    }

    // Writes what the batch holds.
    [[gnu::always_inline]] void write() {
        for (int i = 0; i < count_; ++i) {
            ask(batch_[i].row, batch_[i].x0);
            ask(batch_[i].row, batch_[i].x1 - 1);
        }
        for (int i = 0; i < count_; ++i) {
            const RowRun& run = batch_[i];
            if (run.rows > 1) {
                writeColumnBand(run);
                continue;
            }
            FillPixels(at(run.row, run.x0), run.x1 - run.x0, argb_);
            if (alongAxis_) {
                surface_.recordSpan(run.row, run.x0, run.x1, argb_);
                continue;
            }
            markTiles(run);
        }
        count_ = 0;
    }

private:
    std::uint32_t* at(int row, int x) const { return pixels_ + static_cast<std::ptrdiff_t>(row) * stride_ + x; }
    void ask(int row, int x) const { __builtin_prefetch(at(row, x), 1); }

    // A band down a column: its rows are asked for a batch ahead.
    void writeColumnBand(const RowRun& run) {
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
    }

    // Rows of one tile row mostly light the same tiles: marks only what this
    // segment has not marked in that tile row yet (rows and columns here are
    // never negative).
    void markTiles(const RowRun& run) {
        const int tileRow = static_cast<int>(static_cast<unsigned>(run.row) / Surface::TILE);
        const int first = static_cast<int>(static_cast<unsigned>(run.x0) / Surface::TILE);
        const int last = static_cast<int>(static_cast<unsigned>(run.x1 - 1) / Surface::TILE);
        if (tileRow != markedRow_) {
            markedRow_ = tileRow;
            markedFirst_ = first;
            markedLast_ = last;
        } else if (first >= markedFirst_ && last <= markedLast_) {
            return;
        } else {
            markedFirst_ = std::min(markedFirst_, first);
            markedLast_ = std::max(markedLast_, last);
        }
        surface_.markRow(run.row, run.x0, run.x1);
    }

    Surface& surface_;
    std::uint32_t* pixels_;
    int stride_;
    std::uint32_t argb_;
    bool alongAxis_;
    RowRun batch_[BATCH];
    int count_ = 0;
    int markedRow_ = -1;  // tiles [markedFirst_, markedLast_] of this tile row are marked
    int markedFirst_ = 0;
    int markedLast_ = 0;
};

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
    const Capsule capsule(a, b, half_, PixelBox{clipX0_, clipY0_, clipX1_, clipY1_});
    RowWriter writer(surface_, pixels_, stride_, argb_, capsule.alongAxis());
    // The row centre counts along in floating point: converting the row
    // every time costs more than the rest of the row's arithmetic.
    double yc = capsule.rowFirst + 0.5;
    for (int row = capsule.rowFirst; row < capsule.rowEnd; ++row, yc += 1.0) {
        int x0 = 0;
        int x1 = 0;
        if (!capsule.litPixels(row, yc, x0, x1)) {
            continue;
        }
        drew_ = true;
        if (capsule.columnBandAt(row)) {
            writer.add(RowRun{capsule.bandFirst, capsule.bandEnd - capsule.bandFirst, x0, x1});
            row = capsule.bandEnd - 1;
            yc = row + 0.5;
        } else {
            writer.add(RowRun{row, 1, x0, x1});
        }
    }
    writer.write();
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
