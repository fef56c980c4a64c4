// The demo as scripts/demo runs it on a machine without a screen (demo/run-demo
// with no DISPLAY, under a virtual display of its own): its screenshot shows
// both forms at their sizes, each with the label and, one a line, each call
// with its result where the stand-in draws them, and it tells what the
// screenshot shows.
#include "e2e.h"

#include <gtest/gtest.h>
#include <json-c/json.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
std::string Shell(const std::string& command, int& status)
{
    std::string out;
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p)
    {
        status = -1;
        return out;
    }
    char buf[4096];
    while (size_t n = fread(buf, 1, sizeof buf, p))
        out.append(buf, n);
    const int rc = pclose(p);
    status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

struct Image
{
    int width = 0, height = 0;
    std::string rgb;
    const unsigned char* At(int x, int y) const
    {
        return reinterpret_cast<const unsigned char*>(rgb.data()) + (static_cast<size_t>(y) * width + x) * 3;
    }
};

// Any picture file, through ImageMagick's PPM writer.
Image Load(const std::string& path)
{
    int status = 0;
    const std::string ppm = Shell("convert '" + path + "' -depth 8 ppm:-", status);
    Image image;
    std::istringstream in(ppm);
    std::string magic;
    int max = 0;
    in >> magic >> image.width >> image.height >> max;
    in.get();
    if (status != 0 || magic != "P6" || max != 255)
        return Image{};
    image.rgb.assign(std::istreambuf_iterator<char>(in), {});
    if (image.rgb.size() != static_cast<size_t>(image.width) * image.height * 3)
        return Image{};
    return image;
}

struct Box
{
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    int Width() const { return right - left + 1; }
    int Height() const { return bottom - top + 1; }
};

// Where the screen has exactly this colour.
Box BoxOf(const Image& image, int r, int g, int b)
{
    Box box;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
        {
            const unsigned char* p = image.At(x, y);
            if (p[0] == r && p[1] == g && p[2] == b)
            {
                box.left = std::min(box.left, x);
                box.right = std::max(box.right, x);
                box.top = std::min(box.top, y);
                box.bottom = std::max(box.bottom, y);
            }
        }
    return box;
}

// Pixels in the rows [top, bottom] and columns [left, right] that stand out
// from the background: text.
int TextPixels(const Image& image, int left, int top, int right, int bottom, int r, int g, int b)
{
    int n = 0;
    for (int y = std::max(0, top); y <= bottom && y < image.height; ++y)
        for (int x = std::max(0, left); x <= right && x < image.width; ++x)
        {
            const unsigned char* p = image.At(x, y);
            n += std::abs(p[0] - r) + std::abs(p[1] - g) + std::abs(p[2] - b) > 150;
        }
    return n;
}

std::vector<std::string> Values(const std::string& transcript)
{
    std::vector<std::string> out;
    std::ifstream in(transcript);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("value ", 0) == 0)
            out.push_back(line.substr(6));
    return out;
}
} // namespace

TEST(Demo, ScreenshotShowsBothFormsWithTheirResults)
{
    e2e::Bundle dir("Demo"); // only its folder
    const std::string work = dir.Dir() + "/demo", shot = dir.Dir() + "/shot.png";
    int status = 0;
    const std::string out = Shell("env -u DISPLAY -u WAYLAND_DISPLAY DEMO_WORK='" + work + "' DEMO_APP='" + dir.Dir() + "/Demo.app' DEMO_SHOT='" + shot +
                                    "' bash '" + e2e::SourceDir() + "/demo/run-demo' '" + e2e::BuildDir() + "'",
                                status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_NE(out.find("screenshot in " + shot), std::string::npos) << out;
    const Image image = Load(shot);
    ASSERT_GT(image.width, 0) << "no readable screenshot: " << out;

    json_object* forms = json_object_from_file((work + "/forms.json").c_str());
    ASSERT_TRUE(forms && json_object_array_length(forms) == 2) << out;
    for (size_t i = 0; i < json_object_array_length(forms); ++i)
    {
        json_object* form = json_object_array_get_idx(forms, i);
        auto field = [&](const char* key) {
            json_object* v = nullptr;
            json_object_object_get_ex(form, key, &v);
            return v;
        };
        const std::string title = json_object_get_string(field("title"));
        SCOPED_TRACE("form " + std::to_string(i) + " " + title);
        const int width = json_object_get_int(field("width")), height = json_object_get_int(field("height"));
        json_object* rgb = field("rgb");
        const int r = json_object_get_int(json_object_array_get_idx(rgb, 0));
        const int g = json_object_get_int(json_object_array_get_idx(rgb, 1));
        const int b = json_object_get_int(json_object_array_get_idx(rgb, 2));

        // The movie's background fills exactly the client area.
        const Box box = BoxOf(image, r, g, b);
        EXPECT_EQ(box.Width(), width);
        EXPECT_EQ(box.Height(), height);

        // The label's line, then one line of text per result (the last eight), then nothing.
        const std::vector<std::string> values = Values(work + "/form" + std::to_string(i) + ".transcript");
        ASSERT_FALSE(values.empty()) << out;
        const size_t shown = std::min<size_t>(values.size(), 8);
        const int left = box.left + 8, right = box.right;
        EXPECT_GT(TextPixels(image, left, box.top + 10, right, box.top + 23, r, g, b), 100) << "the label";
        for (size_t k = 0; k <= shown; ++k)
        {
            const int baseline = box.top + 40 + 16 * static_cast<int>(k);
            const int text = TextPixels(image, left, baseline - 10, right, baseline + 3, r, g, b);
            if (k < shown)
            {
                EXPECT_GT(text, 8) << "result line " << k << " (" << values[values.size() - shown + k] << ")";
                // The call's name comes first, so even a short result reaches past it.
                EXPECT_GT(TextPixels(image, left + 100, baseline - 10, right, baseline + 3, r, g, b), 0)
                    << "result line " << k << " names no call";
            }
            else
                EXPECT_EQ(text, 0) << "below the last result";
        }
        // The description names each result the form shows after the call it answers.
        for (size_t k = values.size() - shown; k < values.size(); ++k)
        {
            const std::string tail = " \u2192 " + values[k].substr(0, 80) + "\n";
            const size_t at = out.find(tail);
            ASSERT_NE(at, std::string::npos) << values[k] << "\n" << out;
            const size_t start = out.rfind('\n', at) + 1;
            EXPECT_EQ(out.compare(start, 10, "      kro."), 0) << out.substr(start, at - start);
        }
        EXPECT_NE(out.find("\"" + title + "\": a " + std::to_string(width) + "x" + std::to_string(height)),
                  std::string::npos)
            << out;
    }
    json_object_put(forms);
    EXPECT_NE(out.find("      kro.Forms.get_x \u2192 60\n"), std::string::npos) << out;
    EXPECT_NE(out.find("      kro.Encryption.encryptString \u2192 \""), std::string::npos) << out;
}
