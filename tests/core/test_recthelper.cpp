/*
 * Checks how CalcRect turns a form size and four texts into a pixel rectangle. A table pairs
 * inputs with the expected answer and rectangle, and one loop runs each row through the same call.
 * A second test takes the form size to the 32-bit limit.
 */
#include "recthelper.h"

#include <gtest/gtest.h>

TEST(CalcRect, Table)
{
    // Centring and right or bottom alignment depend on the computed size: 50% of 800 is 400, so
    // "c" gives (800 - 400) / 2 = 200. Percentages are held to 1 through 100, so 250% fills the
    // form and -5% of 600 gives 6, while a plain -3 stays as it is.
    struct Case
    {
        int fw, fh;
        const char *x, *y, *w, *h;
        bool ok;
        // Compared only where ok is true.
        wxRect r;
    } cases[] = {
        {800, 600, "c", "c", "50%", "25%", true, {200, 225, 400, 150}},
        {800, 600, "c", "c", "250%", "25%", true, {0, 225, 800, 150}},
        {800, 600, "0", "0", "0%", "-5%", true, {0, 0, 8, 6}},
        {800, 600, "0", "0", "%50", "5%0", true, {0, 0, 400, 300}},
        {800, 600, "0", "0", "50%%", "10", false, {}},
        {800, 600, "0", "0", "12px", "10", false, {}},
        {800, 600, "0", "0", " 12", "10", true, {0, 0, 12, 10}},
        {800, 600, "0", "0", "12 ", "10", false, {}},
        {800, 600, "0", "0", "", "10", false, {}},
        {800, 600, "R", "0", "300", "10", true, {500, 0, 300, 10}},
        {800, 600, "l", "T", "300", "10", true, {0, 0, 300, 10}},
        {800, 600, "right", "0", "300", "10", false, {}},
        {800, 600, "0", "t", "10", "100", true, {0, 0, 10, 100}},
        {800, 600, "0", "B", "10", "100", true, {0, 500, 10, 100}},
        {800, 600, "50%", "0", "10", "10", false, {}},
        {800, 600, "0", "50%", "10", "10", false, {}},
        {800, 600, "-20", "+7", "-3", "0", true, {-20, 7, -3, 0}},
        {333, 600, "0", "0", "33%", "10", true, {0, 0, 109, 10}},
        // Exact integer percentages (single precision loses a pixel here).
        {105, 53, "0", "0", "100%", "100%", true, {0, 0, 105, 53}},
        {106, 600, "0", "0", "50%", "10", true, {0, 0, 53, 10}},
        {801, 601, "c", "c", "1", "2", true, {400 - 0, 300 - 1, 1, 2}},
        // Texts beyond 32 bits are refused rather than wrapped.
        {800, 600, "0", "0", "3000000000", "10", false, {}},
        {800, 600, "0", "0", "10", "-3000000000", false, {}},
        {800, 600, "0", "0", "3000000000%", "10", false, {}},
        {800, 600, "2147483648", "0", "10", "10", false, {}},
        {800, 600, "0", "-2147483648", "10", "10", true, {0, INT32_MIN, 10, 10}},
    };
    for (const auto& c : cases)
    {
        // A refused text must leave the caller's rectangle untouched; no row expects these values,
        // so a stray write shows.
        const wxRect before(-1, -2, -3, -4);
        wxRect r = before;
        const bool ok = CalcRect(c.fw, c.fh, c.x, c.y, c.w, c.h, r);
        const std::string what = std::string(c.x) + "," + c.y + "," + c.w + "," + c.h;
        // A wrong answer ends the test here, leaving later rows unchecked; a wrong rectangle below
        // lets the loop go on.
        ASSERT_EQ(ok, c.ok) << what;
        EXPECT_EQ(r, c.ok ? c.r : before) << what << " -> " << r.x << "," << r.y << "," << r.width << "," << r.height;
    }
}

// Percentages of very large forms are computed without overflow.
TEST(CalcRect, LargeFormsDoNotOverflow)
{
    wxRect r;
    ASSERT_TRUE(CalcRect(INT32_MAX, INT32_MAX, "0", "0", "100%", "50%", r));
    EXPECT_EQ(r.width, INT32_MAX);
    // The half pixel is dropped: 1073741823.5 becomes 1073741823.
    EXPECT_EQ(r.height, INT32_MAX / 2);
}
