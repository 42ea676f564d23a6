// The class-library drawing objects over the drawing layer.
#include <gtest/gtest.h>

#include "platform/ui/mfc/afxwin.h"
#include "platform/ui/screen.h"

namespace {

TEST(MfcDrawing, MemoryDcWithObjectsDrawsAndRestores)
{
    CDC mem;
    ASSERT_TRUE(mem.CreateCompatibleDC(nullptr));
    CBitmap bitmap;
    ASSERT_TRUE(bitmap.CreateBitmap(8, 8, 1, 32, nullptr));
    // The previous bitmap is kept so that it can be put back before the CBitmap object is
    // destroyed.
    CBitmap* oldBitmap = mem.SelectObject(&bitmap);
    ASSERT_NE(oldBitmap, nullptr);
    mem.FillSolidRect(0, 0, 8, 8, RGB(255, 255, 255));
    CPen pen(PS_SOLID, 1, RGB(255, 0, 0));
    CBrush brush(RGB(0, 0, 255));
    CPen* oldPen = mem.SelectObject(&pen);
    CBrush* oldBrush = mem.SelectObject(&brush);
    // The right and bottom edges are excluded: the red outline runs along 0 and 5, and the blue
    // fill covers 1 to 4.
    mem.Rectangle(0, 0, 6, 6);
    EXPECT_EQ(mem.GetPixel(0, 0), RGB(255, 0, 0));
    EXPECT_EQ(mem.GetPixel(3, 3), RGB(0, 0, 255));
    // The old objects come back as temporary wrappers of the stock handles.
    EXPECT_EQ(mem.SelectObject(oldPen), &pen);
    EXPECT_EQ(mem.SelectObject(oldBrush), &brush);
    EXPECT_EQ(oldPen->m_hObject, GetStockObject(BLACK_PEN));
    mem.Draw3dRect(0, 0, 8, 8, RGB(1, 1, 1), RGB(2, 2, 2));
    // The first colour covers the left edge down to y = 6. The second takes the whole bottom row
    // and right column, including the corners (0, 7) and (7, 0).
    EXPECT_EQ(mem.GetPixel(0, 6), RGB(1, 1, 1));
    EXPECT_EQ(mem.GetPixel(0, 7), RGB(2, 2, 2));
    EXPECT_EQ(mem.GetPixel(7, 0), RGB(2, 2, 2));
    EXPECT_EQ(mem.GetPixel(7, 7), RGB(2, 2, 2));
    BITMAP info;
    bitmap.GetBitmap(&info);
    EXPECT_EQ(info.bmWidth, 8);
    // Must precede DeleteTempMap, which frees temporary wrappers such as oldBitmap.
    mem.SelectObject(oldBitmap);
    CWnd::DeleteTempMap();
    EXPECT_EQ(GetObjectType(GetStockObject(BLACK_PEN)), OBJ_PEN);  // temporaries never delete
}

TEST(MfcDrawing, RegionsFontsAndImageLists)
{
    CRgn a, b, c;
    a.CreateRectRgn(0, 0, 10, 10);
    b.CreateEllipticRgn(5, 5, 15, 15);
    // CombineRgn needs an existing destination region, so an empty one is made first.
    c.CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(c.CombineRgn(&a, &b, RGN_OR), COMPLEXREGION);
    // The ellipse has centre (10, 10) and radius 5. (12, 10) is 2 away and inside; (14, 14) is
    // about 5.7 away and outside, though within the bounding box.
    EXPECT_TRUE(c.PtInRegion(12, 10));
    EXPECT_FALSE(c.PtInRegion(14, 14));

    CFont font;
    ASSERT_TRUE(font.CreatePointFont(80, "MS Shell Dlg"));
    LOGFONT lf;
    font.GetLogFont(&lf);
    // 80 tenths are 8 points, and 8 * 96 / 72 = 10.67 rounds to 11. The minus sign marks character
    // height.
    EXPECT_EQ(lf.lfHeight, -11);

    CImageList list;
    ASSERT_TRUE(list.Create(4, 4, ILC_COLOR24 | ILC_MASK, 2, 0));
    CDC mem;
    mem.CreateCompatibleDC(nullptr);
    CBitmap strip;
    strip.CreateBitmap(8, 4, 1, 32, nullptr);
    CBitmap* old = mem.SelectObject(&strip);
    mem.FillSolidRect(0, 0, 8, 4, RGB(0, 255, 0));
    // The strip splits into two 4-pixel images. This square at x = 5 lands at (1, 1) of image 1.
    mem.FillSolidRect(5, 1, 2, 2, RGB(9, 9, 9));
    mem.SelectObject(old);
    EXPECT_EQ(list.Add(&strip, RGB(0, 255, 0)), 0);
    EXPECT_EQ(list.GetImageCount(), 2);
    CBitmap canvas;
    canvas.CreateBitmap(4, 4, 1, 32, nullptr);
    mem.SelectObject(&canvas);
    mem.FillSolidRect(0, 0, 4, 4, RGB(255, 0, 0));
    ASSERT_TRUE(list.Draw(&mem, 1, CPoint(0, 0), ILD_TRANSPARENT));
    EXPECT_EQ(mem.GetPixel(0, 0), RGB(255, 0, 0));
    EXPECT_EQ(mem.GetPixel(1, 1), RGB(9, 9, 9));
    mem.SelectObject(old);
}

TEST(MfcDrawing, ClientDcDrawsIntoTheWindow)
{
    WNDCLASSEX wc;
    wc.lpfnWndProc = &DefWindowProc;
    wc.lpszClassName = "MfcDrawingWindow";
    RegisterClassEx(&wc);
    CWnd wnd;
    ASSERT_TRUE(wnd.CreateEx(0, "MfcDrawingWindow", "", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr));
    {
        // The inner scope releases the window's DC before the capture.
        CClientDC dc(&wnd);
        dc.FillSolidRect(0, 0, 10, 10, RGB(0, 128, 0));
    }
    ui::Image img;
    ASSERT_TRUE(ui::CaptureWindow(wnd.m_hWnd, &img));
    EXPECT_EQ(img.At(5, 5), 0xFF008000u);
    wnd.DestroyWindow();
}

}  // namespace
