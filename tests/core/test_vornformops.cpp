// The pieces of the form operations that need no window: the callFunction
// request and the mask region of an image.
#include "vornform.h"

#include <gtest/gtest.h>
#include <wx/image.h>

namespace
{
// Takes and returns UTF-8 bytes, so a row holding text such as "Grüße" compares byte for byte with
// its expected string.
std::string Request(const char* function, const char* arguments, const char* delimiters)
{
    return VornForm::BuildCallFunctionRequest(wxString::FromUTF8(function), wxString::FromUTF8(arguments),
                                              wxString::FromUTF8(delimiters))
        .utf8_string();
}
} // namespace

// The rows fix how empty tokens count. With a comma, "a,,b" keeps the empty middle token, but
// "a,b," gets none at its end. With a blank, runs collapse and outer blanks vanish. Each character
// of the delimiters splits by itself, and with no delimiters the whole text is one argument. A
// double quote is escaped in the name attribute but stays as it is in element text.
TEST(CallFunctionRequest, TokensAndEscaping)
{
    const std::string head = "<invoke name=\"f\" returntype=\"xml\"><arguments>";
    const std::string tail = "</arguments></invoke>";
    struct Case
    {
        const char* function;
        const char* arguments;
        const char* delimiters;
        std::string expected;
    } cases[] = {
        {"f", "a,b,c", ",", head + "<string>a</string><string>b</string><string>c</string>" + tail},
        {"f", "a,,b", ",", head + "<string>a</string><string></string><string>b</string>" + tail},
        {"f", "a,b,", ",", head + "<string>a</string><string>b</string>" + tail},
        {"f", "", ",", head + tail},
        {"f", "a  b", " ", head + "<string>a</string><string>b</string>" + tail},
        {"f", " a b ", " ", head + "<string>a</string><string>b</string>" + tail},
        {"f", "a;b,c", ";,", head + "<string>a</string><string>b</string><string>c</string>" + tail},
        {"f", "one", "", head + "<string>one</string>" + tail},
        {"f", "Grüße|x", "|", head + "<string>Grüße</string><string>x</string>" + tail},
        // Text from outside never adds arguments or breaks the request.
        {"f", "x</string><string>y", "|", head + "<string>x&lt;/string&gt;&lt;string&gt;y</string>" + tail},
        {"f", "a&b|\"q\"", "|", head + "<string>a&amp;b</string><string>\"q\"</string>" + tail},
        {"g\" returntype=\"x", "", ",",
         "<invoke name=\"g&quot; returntype=&quot;x\" returntype=\"xml\"><arguments>" + tail},
        {"<&>", "", ",", "<invoke name=\"&lt;&amp;&gt;\" returntype=\"xml\"><arguments>" + tail},
    };
    // EXPECT rather than ASSERT, so one failing row does not hide the rest.
    for (const Case& c : cases)
        EXPECT_EQ(Request(c.function, c.arguments, c.delimiters), c.expected)
            << c.function << " / " << c.arguments << " / " << c.delimiters;
}

TEST(MaskRegion, NotBlackPixelsOnly)
{
    wxImage image(100, 100, true); // black
    for (int y = 25; y < 75; ++y)
        for (int x = 25; x < 75; ++x)
            image.SetRGB(x, y, 255, 255, 255);
    image.SetRGB(0, 99, 1, 0, 0); // nearly black still counts
    const wxRegion region = VornForm::MaskRegion(image);
    // The square covers 25 to 74 both ways. The lone pixel at (0, 99) pulls the left edge to 0 and
    // the bottom to 99, so both sides measure 75.
    EXPECT_EQ(region.GetBox(), wxRect(0, 25, 75, 75));
    EXPECT_EQ(region.Contains(25, 25), wxInRegion);
    EXPECT_EQ(region.Contains(74, 74), wxInRegion);
    // This point lies inside the bounding box, so it tells a true pixel region from a mere box.
    EXPECT_EQ(region.Contains(24, 25), wxOutRegion);
    EXPECT_EQ(region.Contains(75, 74), wxOutRegion);
    EXPECT_EQ(region.Contains(0, 99), wxInRegion);
    EXPECT_EQ(region.Contains(1, 99), wxOutRegion);

    EXPECT_TRUE(VornForm::MaskRegion(wxImage(8, 8, true)).IsEmpty());
    // An image without pixel data has to give an empty region too, just like one that is all
    // black.
    EXPECT_TRUE(VornForm::MaskRegion(wxImage()).IsEmpty());
}

// A mask of alternating pixels (a crafted file may hold one) makes half a
// million rectangles; the region still comes out whole, in reasonable time.
TEST(MaskRegion, AlternatingPixels)
{
    const int n = 1024;
    wxImage image(n, n, true);
    unsigned char* rgb = image.GetData();
    // Odd rows start one pixel later, so no two set pixels share an edge and none can be merged
    // into a larger rectangle. Red alone is set, at the first of each pixel's three bytes.
    for (int y = 0; y < n; ++y)
        for (int x = y % 2; x < n; x += 2)
            rgb[(static_cast<size_t>(y) * n + x) * 3] = 255;
    const wxRegion region = VornForm::MaskRegion(image);
    size_t rects = 0;
    for (wxRegionIterator it(region); it; ++it)
        ++rects;
    // 1024 * 1024 / 2 is 524288, one rectangle for each set pixel.
    EXPECT_EQ(rects, static_cast<size_t>(n) * n / 2);
    // Set pixels have an even x + y, as in 1023 + 1; the points expected outside have an odd sum.
    for (auto [x, y] : {std::pair{0, 0}, {1, 1}, {1023, 1}, {512, 700}})
        EXPECT_EQ(region.Contains(x, y), wxInRegion) << x << "," << y;
    for (auto [x, y] : {std::pair{1, 0}, {0, 1}, {1023, 0}, {513, 700}})
        EXPECT_EQ(region.Contains(x, y), wxOutRegion) << x << "," << y;
}
