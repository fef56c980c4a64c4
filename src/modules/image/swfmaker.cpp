/*
 * Builds a movie in memory as a list of tags and hands it to SwfWriteFile in one go at the end.
 * The two picture methods append a bitmap tag and then a rectangle shape that refers to it by id,
 * and give back the shape's id for PlaceFlashObject. The order of calls is the order in the file,
 * so a picture is defined, then placed, then shown by AddFrames. Nothing clears the tags, the ids
 * or the frame count, so one SwfMaker object holds one movie.
 */
#include "modules/image/swfmaker.h"

#include "modules/image/imagefiles.h"
#include "sysfile2.h"

#include <wx/filename.h>
#include <zlib.h>

// After the wx headers: FreeImage defines _WINDOWS_, which wx would take for Windows.
#include <FreeImagePlus.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unistd.h>

namespace kroImage
{
namespace
{
// The whole part sits in the upper 16 bits: 20 is 0x14, hence 0x140000.
const int32_t kScale20 = 0x140000; // 20.0 in 16.16: one pixel is 20 twips
const long kMaxFrames = 0xFFFF;
// A straight edge's delta field is at most 17 bits wide.
const int64_t kMaxEdgeDelta = 0xFFFF;

// Expects dx or dy to be zero, as for the sides of a rectangle; with both set it would draw the
// horizontal part first and then the vertical, not a diagonal. A side of 5000 pixels is 100000
// twips and becomes two pieces, 65535 and 34465.
void PutStraightEdges(SwfBitWriter& bits, int64_t dx, int64_t dy)
{
    // Longer edges are drawn as several pieces in the same direction.
    while (dx != 0 || dy != 0)
    {
        const int64_t sx = std::clamp(dx, -kMaxEdgeDelta, kMaxEdgeDelta);
        const int64_t sy = std::clamp(dy, -kMaxEdgeDelta, kMaxEdgeDelta);
        const bool vertical = sx == 0;
        const int64_t delta = vertical ? sy : sx;
        const int k = SwfSignedBits(delta);
        bits.WriteUB(1, 1); // edge record
        bits.WriteUB(1, 1); // straight
        // The field holds the width less 2. The delta is not 0 here, so k runs from 2 (for 1) to
        // 17 (for 65535) and k - 2 fits in 4 bits.
        bits.WriteUB(uint32_t(k - 2), 4);
        bits.WriteUB(0, 1); // not a general line
        bits.WriteUB(vertical ? 1 : 0, 1);
        bits.WriteSB(delta, k);
        dx -= vertical ? 0 : sx;
        dy -= vertical ? sy : 0;
    }
}
} // namespace

std::vector<wxString> SplitSlideList(const wxString& text)
{
    std::vector<wxString> entries;
    if (text.empty())
        return entries;
    size_t start = 0;
    for (;;)
    {
        const size_t bar = text.find('|', start);
        if (bar == wxString::npos)
        {
            // After a final separator start equals the length, so nothing is added: "|a||b|" gives
            // "", "a", "" and "b".
            if (start < text.length())
                entries.push_back(text.substr(start));
            return entries;
        }
        entries.push_back(text.substr(start, bar - start));
        start = bar + 1;
    }
}

// m_nextId is wider than an id, so once 65535 is given out it rests at 0x10000 and further calls
// fail instead of wrapping round to ids in use.
bool SwfMaker::NextCharacterId(uint16_t& id)
{
    if (m_nextId > 0xFFFF)
        return false;
    id = uint16_t(m_nextId++);
    return true;
}

void SwfMaker::SetBackgroundColour(uint8_t r, uint8_t g, uint8_t b)
{
    m_tags.push_back({kSwfSetBackgroundColor, {r, g, b}});
}

bool SwfMaker::AppendPictureShape(uint16_t bitmapId, int x, int y, int width, int height, uint16_t& shapeId)
{
    // Widened before multiplying, since 20 times a large int would overflow. The check below holds
    // each edge to 53687091 pixels either way, so no coordinate needs more than 31 bits, the most
    // a 5-bit width field can state.
    const int64_t X = int64_t(x) * 20, Y = int64_t(y) * 20;
    const int64_t W = int64_t(width) * 20, H = int64_t(height) * 20;
    for (int64_t v : {X, Y, X + W, Y + H})
        if (v < -kSwfMaxCoordinate || v > kSwfMaxCoordinate)
            return false;
    uint16_t id;
    if (!NextCharacterId(id))
        return false;

    SwfTag tag{kSwfDefineShape, {}};
    SwfBytes& body = tag.body;
    SwfPutU16(body, id);
    SwfPutRect(body, X, X + W, Y, Y + H);
    // Two clipped bitmap fills; the shape is filled with the second.
    SwfPutU8(body, 2);
    // The order of the fills gives them their indexes: this one is 1 and the picture's is 2, the
    // index written after the move below.
    SwfPutU8(body, 0x41);
    SwfPutU16(body, 0xFFFF);
    SwfPutScaleMatrix(body, kScale20, kScale20, 0, 0);
    SwfPutU8(body, 0x41);
    SwfPutU16(body, bitmapId);
    // One bitmap pixel becomes 20 twips, and the translation puts the bitmap's corner on the
    // rectangle's. A smaller width or height therefore crops the picture instead of shrinking it.
    SwfPutScaleMatrix(body, kScale20, kScale20, int32_t(X), int32_t(Y));
    SwfPutU8(body, 0); // no line styles
    {
        // The block ends the writer's life before the tag is moved into the list: its destructor
        // pads the last byte and appends it to body.
        SwfBitWriter bits(body);
        // Two bits are enough for fill index 2. Line indexes get no bits, so the line style change
        // below is followed by no index.
        bits.WriteUB(2, 4); // fill index bits
        bits.WriteUB(0, 4); // line index bits
        // Style change: line style, fill style 1, move to the far corner.
        bits.WriteUB(0, 1);
        bits.WriteUB(0, 1);
        bits.WriteUB(1, 1);
        bits.WriteUB(1, 1);
        bits.WriteUB(0, 1);
        bits.WriteUB(1, 1);
        // Both coordinates share one width. For a 100 by 50 picture at 0, 0 they are 2000 and
        // 1000, and 2000 needs 12 bits.
        const int m = std::max(SwfSignedBits(X + W), SwfSignedBits(Y + H));
        bits.WriteUB(uint32_t(m), 5);
        bits.WriteSB(X + W, m);
        bits.WriteSB(Y + H, m);
        bits.WriteUB(2, 2);
        // From the lower right corner the path goes left, up, right and down, back to its start.
        // On screen that is clockwise, with the inside on the right, the side that fill style 1
        // colours.
        PutStraightEdges(bits, -W, 0);
        PutStraightEdges(bits, 0, -H);
        PutStraightEdges(bits, W, 0);
        PutStraightEdges(bits, 0, H);
        bits.WriteUB(0, 6); // end of shape
    }
    m_tags.push_back(std::move(tag));
    shapeId = id;
    return true;
}

bool SwfMaker::CreateJpeg(const wxString& path, int x, int y, int width, int height, uint16_t& shapeId)
{
    uint8_t* raw = nullptr;
    int size = 0;
    if (!CSysFile2::ReadToRamFromDisk(path, &raw, size))
        return false;
    // Frees the buffer on each return below. It must outlive the memory stream, which reads the
    // bytes in place.
    std::unique_ptr<uint8_t[]> data(raw);
    // The tag carries the file's bytes as they are: they must be a JPEG.
    FIMEMORY* memory = FreeImage_OpenMemory(data.get(), DWORD(size));
    const FREE_IMAGE_FORMAT fif = memory ? FreeImage_GetFileTypeFromMemory(memory, size) : FIF_UNKNOWN;
    if (memory)
        FreeImage_CloseMemory(memory);
    if (fif != FIF_JPEG)
        return false;

    uint16_t bitmapId;
    if (!NextCharacterId(bitmapId))
        return false;
    SwfTag tag{kSwfDefineBitsJPEG2, {}};
    tag.body.reserve(size_t(size) + 8);
    SwfPutU16(tag.body, bitmapId);
    // An end-of-image and a start-of-image marker go before the file's bytes, and the first two
    // bytes, end-of-image, again after them. With the id that makes the 8 extra bytes reserved
    // above.
    const uint8_t marks[4] = {0xFF, 0xD9, 0xFF, 0xD8};
    SwfPutBytes(tag.body, marks, 4);
    SwfPutBytes(tag.body, data.get(), size_t(size));
    SwfPutBytes(tag.body, marks, 2);
    m_tags.push_back(std::move(tag));
    return AppendPictureShape(bitmapId, x, y, width, height, shapeId);
}

bool SwfMaker::CreatePngTransparent(const wxString& path, int x, int y, int width, int height, uint16_t& shapeId)
{
    fipImage picture;
    // Needs one byte per pixel, because the bytes are copied as indexes into the colour table.
    if (!LoadPicture(picture, path) || picture.getBitsPerPixel() != 8)
        return false;
    const unsigned w = picture.getWidth(), h = picture.getHeight();
    if (w > 0xFFFF || h > 0xFFFF || !picture.flipVertical())
        return false;

    // Colour table: entry 0 transparent, every other entry opaque.
    const size_t pitch = (size_t(w) + 3) & ~size_t(3);
    // The 256 four-byte colours come first, so pixels start at 1024. Rows are padded to a multiple
    // of 4: a width of 5 takes 8 bytes. The zero fill covers the padding, the unused colours and
    // the alpha of entry 0.
    SwfBytes pixels(256 * 4 + pitch * h, 0);
    const RGBQUAD* palette = picture.getPalette();
    const unsigned colours = palette ? std::min(picture.getColorsUsed(), 256u) : 0;
    for (unsigned i = 0; i < colours; ++i)
    {
        pixels[i * 4] = palette[i].rgbRed;
        pixels[i * 4 + 1] = palette[i].rgbGreen;
        pixels[i * 4 + 2] = palette[i].rgbBlue;
    }
    for (unsigned i = 1; i < 256; ++i)
        pixels[i * 4 + 3] = 255;
    for (unsigned row = 0; row < h; ++row)
        std::copy_n(picture.getScanLine(row), w, pixels.begin() + 1024 + row * pitch);

    // Goes in as the room available and comes back as the bytes used, hence the resize.
    uLongf packedSize = compressBound(uLong(pixels.size()));
    SwfBytes packed(packedSize);
    if (compress2(packed.data(), &packedSize, pixels.data(), uLong(pixels.size()), 9) != Z_OK)
        return false;
    packed.resize(packedSize);

    uint16_t bitmapId;
    if (!NextCharacterId(bitmapId))
        return false;
    SwfTag tag{kSwfDefineBitsLossless2, {}};
    SwfPutU16(tag.body, bitmapId);
    SwfPutU8(tag.body, 3); // 8-bit colour-mapped
    SwfPutU16(tag.body, uint16_t(w));
    SwfPutU16(tag.body, uint16_t(h));
    // The table size is stored less one: 255 for 256 entries.
    SwfPutU8(tag.body, 255);
    SwfPutBytes(tag.body, packed.data(), packed.size());
    m_tags.push_back(std::move(tag));
    return AppendPictureShape(bitmapId, x, y, width, height, shapeId);
}

void SwfMaker::PlaceFlashObject(uint16_t characterId, uint16_t depth)
{
    // The flag byte announces a character id and nothing else. No matrix is needed, as
    // AppendPictureShape has put the position into the shape's own coordinates.
    SwfTag tag{kSwfPlaceObject2, {0x02}};
    SwfPutU16(tag.body, depth);
    SwfPutU16(tag.body, characterId);
    m_tags.push_back(std::move(tag));
}

void SwfMaker::RemoveFlashObject(uint16_t depth)
{
    SwfTag tag{kSwfRemoveObject2, {}};
    SwfPutU16(tag.body, depth);
    m_tags.push_back(std::move(tag));
}

bool SwfMaker::AddFrames(long count)
{
    if (count <= 0)
        return true;
    // Subtracting cannot overflow, while adding a huge count could. With 65530 frames present, 5
    // more are accepted and 6 are refused before any tag is added.
    if (count > kMaxFrames - m_showFrames)
        return false;
    for (long i = 0; i < count; ++i)
        m_tags.push_back({kSwfShowFrame, {}});
    m_showFrames += count;
    return true;
}

bool SwfMaker::GetWidthHeightFromImage(const wxString& path, int& width, int& height)
{
    fipImage picture;
    if (!LoadPicture(picture, path))
        return false;
    width = int(picture.getWidth());
    height = int(picture.getHeight());
    return true;
}

bool SwfMaker::WritePngToTempJpg(const wxString& path, wxString& tempPath)
{
    tempPath.clear();
    fipImage picture;
    if (!LoadPicture(picture, path) || !picture.convertTo24Bits())
        return false;
    // The unique name is made with its final extension, so no placeholder
    // file is left behind and nobody can take the name in between.
    std::string name = (wxFileName::GetTempDir() + "/kroXXXXXX.jpg").utf8_string();
    // The 4 is the length of ".jpg", which mkstemps keeps while it replaces the X's. The extension
    // matters because fipImage picks the format to save from it.
    const int fd = mkstemps(name.data(), 4);
    if (fd < 0)
        return false;
    close(fd);
    if (!picture.save(name.c_str(), 0))
    {
        std::remove(name.c_str());
        return false;
    }
    // From here the caller owns the file and has to delete it.
    tempPath = wxString::FromUTF8(name);
    return true;
}

bool SwfMaker::OnePictureMovie(const wxString& picturePath, const wxString& namePath, PictureMaker makePicture)
{
    int width = 0, height = 0;
    uint16_t shapeId = 0;
    if (!GetWidthHeightFromImage(picturePath, width, height))
        return false;
    SetBackgroundColour(255, 255, 255);
    if (!(this->*makePicture)(picturePath, 0, 0, width, height, shapeId))
        return false;
    PlaceFlashObject(shapeId, 1);
    AddFrames(1);
    return CreateFlashMovie(PathWithExtension(namePath, "swf"), width, height, 10);
}

bool SwfMaker::CreateFromJpeg(const wxString& jpegPath, const wxString& namePath)
{
    return OnePictureMovie(jpegPath, namePath.empty() ? jpegPath : namePath, &SwfMaker::CreateJpeg);
}

bool SwfMaker::CreateFlashMovie(const wxString& outputPath, int width, int height, int fps)
{
    // AddFrames keeps m_showFrames within 16 bits, so that cast loses nothing.
    const SwfMovieHeader header{5, int64_t(width) * 20, int64_t(height) * 20, uint8_t(fps), uint16_t(m_showFrames)};
    return SwfWriteFile(Utf8Path(outputPath), header, m_tags);
}

bool SwfMaker::CreateSwfFromJpeg(const wxString& path) { return CreateFromJpeg(path, wxString()); }

bool SwfMaker::CreateSwfFromPng(const wxString& path)
{
    wxString temp;
    if (!WritePngToTempJpg(path, temp))
        return false;
    // The movie is named after the PNG, not after the temporary file, which is removed whether or
    // not the movie was written.
    const bool ok = CreateFromJpeg(temp, path);
    std::remove(Utf8Path(temp).c_str());
    return ok;
}

bool SwfMaker::CreateSwfFromPngTransparent(const wxString& path)
{
    return OnePictureMovie(path, path, &SwfMaker::CreatePngTransparent);
}

// The two lists run in parallel: "a.jpg|b.jpg" with "10|20" shows the first picture for 10 frames
// and the second for 20. Surplus counts are ignored; a missing or non-numeric one returns false
// before any file is written. Pictures keep their own pixel size whatever the stage size.
bool SwfMaker::CreateSwfJpegSlideshow(int fps, const wxString& images, const wxString& frameCounts,
                                      const wxString& outputPath, int width, int height)
{
    const std::vector<wxString> pictures = SplitSlideList(images);
    const std::vector<wxString> counts = SplitSlideList(frameCounts);
    for (size_t i = 0; i < pictures.size(); ++i)
    {
        int w = 0, h = 0;
        uint16_t shapeId = 0;
        long frames = 0;
        if (i >= counts.size() || i + 1 > 0xFFFF)
            return false;
        if (!GetWidthHeightFromImage(pictures[i], w, h))
            return false;
        SetBackgroundColour(255, 255, 255);
        if (!CreateJpeg(pictures[i], 0, 0, w, h, shapeId))
            return false;
        const uint16_t depth = uint16_t(i + 1);
        PlaceFlashObject(shapeId, depth);
        if (!counts[i].ToLong(&frames, 10) || !AddFrames(frames))
            return false;
        // Takes effect with the next frame shown, so this slide is gone when the following one
        // appears.
        RemoveFlashObject(depth);
    }
    return CreateFlashMovie(outputPath, width, height, fps);
}
} // namespace kroImage
