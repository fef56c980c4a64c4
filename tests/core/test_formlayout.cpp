/*
 * Checks the functions that turn a CPackageForm record into window settings: style bits, size and
 * position, background, and the embedded content's window mode and scale. Each test fills records
 * from a table and compares the results as plain values, so no window is opened. The last test
 * covers style names given at run time and the file name check.
 */
#include "builder_package/packageform.h"
#include "formlayout.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace
{
// border has no default, so each row must name it; the rest may be left out. Rec{1, 2} is border
// 1, kind 2, in normal state and not on top.
struct Rec
{
    int border, kind = 0, state = 0;
    bool onTop = false;
};

// Sets a caption and all three buttons as the common start, so a row's result differs only through
// the fields in Rec.
void Fill(CPackageForm& r, const Rec& c)
{
    r.m_hideCaption = false;
    r.m_maximizeBox = r.m_minimizeBox = r.m_closeBox = true;
    r.m_border = c.border;
    r.m_kind = c.kind;
    r.m_state = c.state;
    r.m_onTop = c.onTop;
}
} // namespace

TEST(FormLayout, StyleBits)
{
    struct
    {
        const char* what;
        Rec record;
        bool first;
        int mode;
        long style;
        bool borderless;
    } cases[] = {
        {"border 0 drops the maximise box", Rec{0}, true, 0, 0x20401C00, false},
        {"border 1 sizeable", Rec{1}, true, 0, 0x20401E40, false},
        {"border 2 tool", Rec{2}, true, 0, 0x20401E04, false},
        {"border 3 sizeable tool", Rec{3}, true, 0, 0x20401E44, false},
        {"border 4 dialog", Rec{4}, true, 0, 0x20401800, false},
        {"border 9 changes nothing", Rec{9}, true, 0, 0x20401E00, false},
        {"maximised adds a resize border", Rec{0, 0, 2}, true, 0, 0x20401C40, false},
        {"border 5 borderless", Rec{5}, true, 0, 0x00400800, true},
        {"mask form", Rec{1, 2}, true, 0, 0x00400810, false},
        {"mask form on top, first", Rec{1, 2, 0, true}, true, 0, 0x00408810, false},
        {"mask form on top, later", Rec{1, 2, 0, true}, false, 0, 0x00400818, false},
        {"transparent form", Rec{3, 3, 2}, true, 0, 0x00400000, false},
        {"full screen", Rec{1, 0, 0, true}, true, 2, 0, false},
    };
    // Border 9 shows the plain value 0x20401E00. Border 1 adds 0x40, border 2 adds 0x4 and border
    // 3 adds both. The maximised row takes border 0's 0x20401C00 and adds 0x40. For a mask form on
    // top, the first form gains 0x8000 and a later one 0x8.
    for (auto& c : cases)
    {
        // Starts as the opposite of the expected value, so FormStyle must write it in every row,
        // false included.
        bool borderless = !c.borderless;
        CPackageForm record;
        Fill(record, c.record);
        EXPECT_EQ(FormStyle(record, c.first, c.mode, borderless), c.style) << c.what;
        EXPECT_EQ(borderless, c.borderless) << c.what;
    }
    CPackageForm hidden;
    Fill(hidden, Rec{0});
    hidden.m_hideCaption = true;
    hidden.m_maximizeBox = hidden.m_minimizeBox = hidden.m_closeBox = false;
    bool b = true;
    EXPECT_EQ(FormStyle(hidden, true, 0, b), 0x00400800);
}

TEST(FormLayout, SizeAndPosition)
{
    // Unit 1 means percent of this display, cut towards zero: 33% of 1440 is 475.2, giving 475,
    // and -33% gives -475. Centring ignores x and y and halves the size first: a width of 301
    // gives 720 - 150 = 570, where halving the difference would give 569. Unit 2 yields zeros.
    const wxSize display(1440, 900);
    struct
    {
        int unit, w, h, posUnit, x, y;
        bool centre;
        wxSize size;
        wxPoint pos;
    } cases[] = {
        {0, 640, 480, 0, 10, 20, false, {640, 480}, {10, 20}},
        {1, 50, 50, 0, 0, 0, false, {720, 450}, {0, 0}},
        {1, 33, -33, 1, 33, -33, false, {475, -297}, {475, -297}},
        {1, -33, 10, 0, 0, 0, false, {-475, 90}, {0, 0}},
        {1, 50, 50, 0, 5, 5, true, {720, 450}, {360, 225}},
        {0, 301, 201, 0, 0, 0, true, {301, 201}, {720 - 150, 450 - 100}},
        {2, 640, 480, 2, 10, 10, false, {0, 0}, {0, 0}},
        // Percentages beyond the 32-bit range stop at its ends.
        {1, INT32_MAX, INT32_MIN, 1, INT32_MIN, INT32_MAX, false, {INT32_MAX, INT32_MIN}, {INT32_MIN, INT32_MAX}},
    };
    for (auto& c : cases)
    {
        CPackageForm r;
        r.m_sizeUnit = c.unit;
        r.m_width = c.w;
        r.m_height = c.h;
        r.m_positionUnit = c.posUnit;
        r.m_x = c.x;
        r.m_y = c.y;
        r.m_centre = c.centre;
        EXPECT_EQ(FormSize(r, display), c.size) << c.unit << " " << c.w;
        EXPECT_EQ(FormPosition(r, display), c.pos) << c.unit << " " << c.w;
    }
}

TEST(FormLayout, EmbedSettings)
{
    // The lowest byte is red, so 0x00336699 is written as 99, 66, 33. The top byte is ignored,
    // which makes 0xff000000 black.
    EXPECT_EQ(FormBackground(0x00336699), "#996633");
    EXPECT_EQ(FormBackground(0xff000000), "#000000");
    struct
    {
        int kind;
        bool direct, scale, aspect;
        int wmode, scaleCode;
    } cases[] = {
        {0, false, true, true, 1, 1}, {0, true, true, false, 4, 4},
        {3, true, false, true, 2, 2}, {1, false, false, false, 1, 2},
    };
    // Kind 3 gives window mode 2 even with the direct flag set; otherwise that flag gives 4, and
    // without it the mode is 1. Without scaling the scale code is 2 whatever m_keepAspect says;
    // with it, keeping the aspect gives 1 and not keeping it 4.
    for (auto& c : cases)
    {
        CPackageForm r;
        r.m_kind = c.kind;
        r.m_wmodeDirect = c.direct;
        r.m_scaleContent = c.scale;
        r.m_keepAspect = c.aspect;
        EXPECT_EQ(FormWindowMode(r), c.wmode);
        EXPECT_EQ(FormScale(r), c.scaleCode);
    }
}

TEST(FormLayout, RuntimeStylesAndPaths)
{
    // Starting at -1 proves that a kind of 0 was really written.
    int32_t kind = -1, border = -1;
    ASSERT_TRUE(RuntimeFormStyle("noborder", kind, border));
    EXPECT_EQ(kind, 0);
    EXPECT_EQ(border, 5);
    ASSERT_TRUE(RuntimeFormStyle("transparent", kind, border));
    EXPECT_EQ(kind, 3);
    // Names must match exactly: a capital, a trailing blank or an extra letter is refused.
    for (const char* bad : {"Tool", "", "standard ", "toolx"})
        EXPECT_FALSE(RuntimeFormStyle(bad, kind, border)) << bad;
    for (const char* good : {"/m/a.swf", "/m/a.SWF", "a.Swf"})
        EXPECT_TRUE(IsSwfFileName(good)) << good;
    // Only the end of the path counts, in either case of letters, and the dot is required. A
    // directory called m.swf does not make the file inside it match.
    for (const char* bad : {"/m/a.swf.bak", "/m/swf", "/m/a.swfx", "/m.swf/a"})
        EXPECT_FALSE(IsSwfFileName(bad)) << bad;
}
