// GDI objects and device-context attributes: what selecting, deleting and
// the setters return, and the names the trace gives objects.
#include "tests/win16/gdi_test_support.h"

namespace {

using gdi_test::SurfaceDc;
using win16::gdi::DescribeObject;

using GdiObjects = SurfaceDc;

// A DC keeps one current object for each kind, so a pen and a brush can be swapped independently,
// and the return value is the handle that was replaced.
TEST_F(GdiObjects, SelectObjectReturnsWhatItReplaces) {
    HPEN pen = CreatePen(PS_SOLID, 20, RGB(230, 0, 230));
    ASSERT_NE(pen, 0);
    EXPECT_EQ(SelectObject(hdc, pen), GetStockObject(BLACK_PEN));  // a fresh DC's pen
    EXPECT_EQ(SelectObject(hdc, GetStockObject(WHITE_PEN)), pen);
    // The two pen swaps above left the brush alone, so the fresh DC's WHITE_BRUSH comes back here.
    EXPECT_EQ(SelectObject(hdc, GetStockObject(NULL_BRUSH)), GetStockObject(WHITE_BRUSH));
    // Selecting the current object again returns that same handle, not zero.
    EXPECT_EQ(SelectObject(hdc, GetStockObject(NULL_BRUSH)), GetStockObject(NULL_BRUSH));
    EXPECT_EQ(SelectObject(hdc, 0), 0);
    EXPECT_EQ(SelectObject(hdc, hdc), 0);  // not an object
    EXPECT_EQ(SelectObject(0, pen), 0);
}

// A pen can be deleted only while no DC has it selected, so each half of the test first gets the
// refusal or selects the pen, then releases it.
TEST_F(GdiObjects, DeleteObjectRefusesStockAndSelectedObjects) {
    for (int stock : {WHITE_BRUSH, NULL_BRUSH, BLACK_PEN, NULL_PEN, SYSTEM_FONT}) {
        EXPECT_EQ(DeleteObject(GetStockObject(stock)), FALSE) << stock;
    }
    HPEN pen = CreatePen(PS_SOLID, 1, 0);
    SelectObject(hdc, pen);
    EXPECT_EQ(DeleteObject(pen), FALSE);
    // Selecting another pen releases the first one, and the same DeleteObject call now succeeds.
    SelectObject(hdc, GetStockObject(BLACK_PEN));
    EXPECT_EQ(DeleteObject(pen), TRUE);
    // The handle died with the deletion above, so a second attempt fails as it does for zero.
    EXPECT_EQ(DeleteObject(pen), FALSE);
    EXPECT_EQ(DeleteObject(0), FALSE);

    // Deleting the DC gives its selection back.
    HPEN other = CreatePen(PS_SOLID, 1, 0);
    SelectObject(hdc, other);
    win16::gdi::DeleteDeviceContext(hdc);
    // Cleared because TearDown passes hdc to DeleteDeviceContext, which would otherwise get the
    // deleted handle again.
    hdc = 0;
    EXPECT_EQ(DeleteObject(other), TRUE);
}

TEST_F(GdiObjects, StockObjectsAreFixedHandlesAndUnknownIndicesGiveZero) {
    EXPECT_NE(GetStockObject(NULL_BRUSH), 0);
    EXPECT_EQ(GetStockObject(NULL_BRUSH), GetStockObject(HOLLOW_BRUSH));
    EXPECT_NE(GetStockObject(NULL_BRUSH), GetStockObject(BLACK_BRUSH));
    // Index 9 is a hole in the Windows numbering, between NULL_PEN (8) and the first stock font
    // (10); the next two lie below and beyond the range.
    EXPECT_EQ(GetStockObject(9), 0);
    EXPECT_EQ(GetStockObject(-1), 0);
    EXPECT_EQ(GetStockObject(100), 0);
}

TEST_F(GdiObjects, ObjectsAreDescribedForTheTrace) {
    EXPECT_EQ(DescribeObject(CreatePen(PS_SOLID, 20, RGB(230, 0, 230))), "pen(20, 0xE600E6)");
    // COLORREF keeps red in the low byte, so pure blue reads 0xFF0000. The pen above has equal red
    // and blue and could not show the order.
    EXPECT_EQ(DescribeObject(CreatePen(PS_SOLID, 20, RGB(0, 0, 255))), "pen(20, 0xFF0000)");
    EXPECT_EQ(DescribeObject(GetStockObject(NULL_BRUSH)), "NULL_BRUSH");
    EXPECT_EQ(DescribeObject(GetStockObject(BLACK_PEN)), "BLACK_PEN");
    EXPECT_EQ(DescribeObject(GetStockObject(SYSTEM_FONT)), "SYSTEM_FONT");
    EXPECT_EQ(DescribeObject(0), "0");
    // A live handle that is no drawing object is given as its plain decimal number.
    EXPECT_EQ(DescribeObject(hdc), std::to_string(hdc));
}

TEST_F(GdiObjects, CreatePenTakesSolidAndNullStylesOnly) {
    EXPECT_NE(CreatePen(PS_SOLID, 0, 0), 0);
    EXPECT_NE(CreatePen(PS_NULL, 0, 0), 0);
    EXPECT_EQ(CreatePen(1 /* PS_DASH */, 0, 0), 0);
}

TEST_F(GdiObjects, SettersReturnThePreviousValue) {
    EXPECT_EQ(GetMapMode(hdc), MM_TEXT);
    // Extents do not change in MM_TEXT.
    EXPECT_EQ(SetWindowExt(hdc, 10000, 10000), static_cast<DWORD>(MAKELONG(1, 1)));
    EXPECT_EQ(SetMapMode(hdc, MM_ANISOTROPIC), MM_TEXT);
    EXPECT_EQ(GetMapMode(hdc), MM_ANISOTROPIC);
    // Still 1 by 1: the call made in MM_TEXT stored nothing. From here each call returns what the
    // previous one set.
    EXPECT_EQ(SetWindowExt(hdc, 10000, 10000), static_cast<DWORD>(MAKELONG(1, 1)));
    EXPECT_EQ(SetWindowExt(hdc, 5, 6), static_cast<DWORD>(MAKELONG(10000, 10000)));
    EXPECT_EQ(SetViewportExt(hdc, 640, 480), static_cast<DWORD>(MAKELONG(1, 1)));
    EXPECT_EQ(SetViewportExt(hdc, 1, 1), static_cast<DWORD>(MAKELONG(640, 480)));
    EXPECT_EQ(SetViewportExt(hdc, 0, 5), 0u);  // refused
    // An unsupported mode returns 0 and changes nothing, which is why the next call still gets
    // MM_ANISOTROPIC back.
    EXPECT_EQ(SetMapMode(hdc, 3 /* MM_LOMETRIC */), 0);
    EXPECT_EQ(SetMapMode(hdc, MM_TEXT), MM_ANISOTROPIC);

    EXPECT_EQ(SetBkMode(hdc, TRANSPARENT), OPAQUE);
    EXPECT_EQ(SetBkMode(hdc, TRANSPARENT), TRANSPARENT);

    EXPECT_EQ(MoveTo(hdc, -3, 7), 0u);
    // The position is packed as two 16-bit halves, x low and y high: (-3, 7) gives 0x0007FFFD.
    // Without the WORD cast the sign of x could spill beyond its half.
    EXPECT_EQ(MoveTo(hdc, 0, 0), static_cast<DWORD>(MAKELONG(static_cast<WORD>(-3), 7)));
    LineTo(hdc, 12, 34);  // moves the current position too
    EXPECT_EQ(MoveTo(hdc, 0, 0), static_cast<DWORD>(MAKELONG(12, 34)));

    EXPECT_EQ(SetBkMode(0, OPAQUE), 0);
    EXPECT_EQ(GetMapMode(0), 0);
}

}  // namespace
