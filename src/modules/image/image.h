// File-to-file picture conversions, sizes and SWF movies from pictures.
#pragma once

#include "eventdispatcher.h"

#include <wx/string.h>

#include <vector>

namespace kroImage
{
class Image : public EventDispatcher
{
public:
    Image(int formId, int objectId) : EventDispatcher(formId, objectId) {}

    bool jpgToBmp(const wxString& path);
    bool bmpToJpg(const wxString& path);
    bool bmpToJpgAdv(const wxString& path, int quality);
    // keyColour: "white", "black" or "fuchsia", any case.
    bool bmpToPng(const wxString& source, const wxString& destination, bool eightBit, const wxString& keyColour);
    // filter: 1 box, 2 bilinear, 3 bicubic.
    bool setJpgSize(const wxString& source, int width, int height, const wxString& destination, int filter);
    // [width, height]; [0, 0] when the picture cannot be read.
    std::vector<int> getJpgSize(const wxString& path);
    // [width, height, version, frame rate, frame count]; zeros when not a SWF movie.
    std::vector<int> getSwfHeader(const wxString& path);
    bool jpgToSwf(const wxString& path);
    bool pngToSwf(const wxString& path);
    bool pngToSwfTransparent(const wxString& path);
    bool jpgToSwfSlideShow(int fps, const wxString& images, const wxString& frameCounts, const wxString& output,
                           int width, int height);

    void SendCompleteEvent() const;
    void SendIOErrorEvent() const;
};
} // namespace kroImage
