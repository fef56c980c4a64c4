// Small SWF movies made from pictures: one JPEG, one PNG (through a temporary
// JPEG), one 8-bit picture with a transparent colour, or a JPEG slide show.
#pragma once

#include "modules/image/swfwriter.h"

#include <wx/string.h>

#include <cstdint>
#include <vector>

namespace kroImage
{
class SwfMaker
{
public:
    SwfMaker() = default;
    virtual ~SwfMaker() = default;
    SwfMaker(const SwfMaker&) = delete;
    SwfMaker& operator=(const SwfMaker&) = delete;

    // Each answers true when the movie file was written whole.
    bool CreateSwfFromJpeg(const wxString& path);
    bool CreateSwfFromPng(const wxString& path);
    bool CreateSwfFromPngTransparent(const wxString& path);
    bool CreateSwfJpegSlideshow(int fps, const wxString& images, const wxString& frameCounts,
                                const wxString& outputPath, int width, int height);

    // Building blocks; positions and sizes in pixels.
    void SetBackgroundColour(uint8_t r, uint8_t g, uint8_t b);
    bool CreateJpeg(const wxString& path, int x, int y, int width, int height, uint16_t& shapeId);
    bool CreatePngTransparent(const wxString& path, int x, int y, int width, int height, uint16_t& shapeId);
    void PlaceFlashObject(uint16_t characterId, uint16_t depth);
    void RemoveFlashObject(uint16_t depth);
    // False when the movie's frame count would no longer fit its header.
    bool AddFrames(long count);
    bool GetWidthHeightFromImage(const wxString& path, int& width, int& height);
    bool WritePngToTempJpg(const wxString& path, wxString& tempPath);
    bool CreateFromJpeg(const wxString& jpegPath, const wxString& namePath);
    bool CreateFlashMovie(const wxString& outputPath, int width, int height, int fps);

    const std::vector<SwfTag>& Tags() const { return m_tags; }

private:
    typedef bool (SwfMaker::*PictureMaker)(const wxString&, int, int, int, int, uint16_t&);
    // Background, the picture, one frame; the movie is named after namePath, 10 fps.
    bool OnePictureMovie(const wxString& picturePath, const wxString& namePath, PictureMaker makePicture);
    bool NextCharacterId(uint16_t& id);
    // A rectangle filled with the bitmap, as a DefineShape tag.
    bool AppendPictureShape(uint16_t bitmapId, int x, int y, int width, int height, uint16_t& shapeId);

    std::vector<SwfTag> m_tags;
    long m_showFrames = 0;
    uint32_t m_nextId = 1;
};

// "|"-separated entries: empty entries inside and at the start are kept,
// nothing follows a final separator, an empty text has no entries.
std::vector<wxString> SplitSlideList(const wxString& text);
} // namespace kroImage
