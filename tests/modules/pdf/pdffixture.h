// PDFs written byte by byte, so that a test sets what cairo cannot (each
// page's media box and /Rotate entry), and the box a colour covers in a
// picture read back from the screen.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace testpdf
{
// A filled rectangle, measured from the page's top-left corner before the
// page is turned; colour parts from 0 to 1.
struct Fill
{
    double x, y, w, h;
    double r, g, b;
};

struct Page
{
    double width, height;
    std::string rotate; // the /Rotate value as written; empty: none
    std::vector<Fill> fills;
};

inline std::string Number(double v)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", v);
    return text;
}

// more: content operators to follow each page's fills, page by page;
// shadings: shading objects (dictionary and stream) that every page names
// /Sh0, /Sh1 and so on.
inline std::string MakePdf(const std::vector<Page>& pages, const std::vector<std::string>& more = {},
                           const std::vector<std::string>& shadings = {})
{
    std::vector<std::string> objects{"<< /Type /Catalog /Pages 2 0 R >>", ""};
    const size_t firstShading = 3 + 2 * pages.size();
    std::string resources;
    for (size_t i = 0; i < shadings.size(); ++i)
        resources += "/Sh" + std::to_string(i) + " " + std::to_string(firstShading + i) + " 0 R ";
    if (!resources.empty())
        resources = " /Resources << /Shading << " + resources + ">> >>";
    std::string kids;
    for (const Page& p : pages)
    {
        const std::string n = std::to_string(objects.size() + 1);
        std::string content;
        for (const Fill& f : p.fills)
            content += Number(f.r) + " " + Number(f.g) + " " + Number(f.b) + " rg " + Number(f.x) +
                       " " + Number(p.height - f.y - f.h) + " " + Number(f.w) + " " + Number(f.h) +
                       " re f\n";
        const size_t index = size_t(&p - pages.data());
        if (index < more.size())
            content += more[index];
        kids += n + " 0 R ";
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + Number(p.width) + " " +
                          Number(p.height) + "]" +
                          (p.rotate.empty() ? "" : " /Rotate " + p.rotate) + resources + " /Contents " +
                          std::to_string(objects.size() + 2) + " 0 R >>");
        objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" +
                          content + "\nendstream");
    }
    objects[1] =
        "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>";
    objects.insert(objects.end(), shadings.begin(), shadings.end());

    std::string out = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i)
    {
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = out.size();
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t offset : offsets)
    {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

// Content that takes poppler long to draw where it lies and next to nothing
// elsewhere: dashed circles of the radius around a point (measured from the
// page's top-left corner), each a few milliseconds.
inline std::string DashedCircles(const Page& page, double cx, double cy, double r, int count)
{
    const double k = 0.5523 * r, y = page.height - cy;
    const auto at = [](double a, double b) { return Number(a) + " " + Number(b) + " "; };
    std::string one = at(cx + r, y) + "m " + at(cx + r, y + k) + at(cx + k, y + r) + at(cx, y + r) + "c " +
                      at(cx - k, y + r) + at(cx - r, y + k) + at(cx - r, y) + "c " + at(cx - r, y - k) +
                      at(cx - k, y - r) + at(cx, y - r) + "c " + at(cx + k, y - r) + at(cx + r, y - k) +
                      at(cx + r, y) + "c S\n";
    std::string out = "[1 1] 0 d 6 w\n";
    for (int i = 0; i < count; ++i)
        out += Number((i % 7) / 7.0) + " " + Number((i % 11) / 11.0) + " 0 RG " + one;
    return out;
}

// A free-form triangle mesh (shading type 4) over the box (in points from
// the page's bottom-left corner, as PDF counts): count triangles, each over
// most of the box, each corner its own colour. Poppler reads it whole before
// it draws any of it, and every triangle costs the box's area.
inline std::string MeshShading(double x0, double y0, double width, double height, int count)
{
    std::string data;
    const auto vertex = [&](double x, double y, int k)
    {
        const auto word = [&](double v, double side)
        {
            const unsigned w = unsigned(std::clamp(v / side, 0.0, 1.0) * 65535);
            data += char(w >> 8);
            data += char(w & 0xFF);
        };
        data += char(0);
        word(x, x0 + width);
        word(y, y0 + height);
        data += char((k * 37) & 0xFF);
        data += char((k * 53) & 0xFF);
        data += char((k * 91) & 0xFF);
    };
    for (int k = 0; k < count; ++k)
    {
        vertex(x0, y0, k);
        vertex(x0 + width, y0 + height * (k % 7) / 7.0, k + 1);
        vertex(x0 + width * (k % 5) / 5.0, y0 + height, k + 2);
    }
    return "<< /ShadingType 4 /ColorSpace /DeviceRGB /BitsPerCoordinate 16 /BitsPerComponent 8 /BitsPerFlag 8"
           " /Decode [0 " + Number(x0 + width) + " 0 " + Number(y0 + height) + " 0 1 0 1 0 1] /Length " +
           std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// One filled path of that many segments over the box (in points from the
// page's bottom-left corner), as a dense outline: it goes up and down the
// box's height from its left side to its right.
inline std::string LongPath(double x0, double y0, double width, double height, int segments)
{
    std::string out = "0.2 0.5 0.3 rg\n" + Number(x0) + " " + Number(y0) + " m\n";
    for (int i = 1; i <= segments; ++i)
        out += Number(x0 + width * i / segments) + " " + Number(i % 2 ? y0 + height : y0) + " l\n";
    return out + "f\n";
}

struct Box
{
    int x = 0, y = 0, width = 0, height = 0; // 0 x 0: the colour is nowhere
};

// The smallest box holding every point of a width x height picture where
// is(x, y) holds.
template <class Is> Box BoxWhere(int width, int height, Is is)
{
    int left = width, top = height, right = -1, bottom = -1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (is(x, y))
            {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    if (right < 0)
        return {};
    return {left, top, right - left + 1, bottom - top + 1};
}
} // namespace testpdf
