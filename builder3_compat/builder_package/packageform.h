// One form record: a window's settings and its movie.
#pragma once

#include <cstdint>
#include <string>

class CSysFile;

class CPackageForm
{
public:
    CPackageForm() = default;
    virtual ~CPackageForm();
    CPackageForm(const CPackageForm&) = delete;
    CPackageForm& operator=(const CPackageForm&) = delete;

    bool Read(CSysFile& file);
    // The playable movie in a new array the caller owns (delete[]).
    bool UnpackSWFToRam(uint8_t*& data, int32_t& length) const;
    int32_t GetSWFVersion() const;
    // True when the movie can be read in parts (ReadSWFPart): it is stored
    // scrambled only, not protected.
    bool CanReadSWFInParts() const { return m_pSWF && m_swfLength > 0 && !m_pKey; }
    // Writes the `count` playable bytes from `offset` into `to`; false when the
    // movie cannot be read in parts or the range lies outside it.
    bool ReadSWFPart(int32_t offset, int32_t count, uint8_t* to) const;
    // The mask image file in a new array the caller owns (delete[]).
    bool UnpackMaskToRam(uint8_t*& data, int32_t& length) const;
    // Fills the movie from a SWF file, stored like a packaged one (unprotected).
    bool PackSWF(const std::wstring& path);
    void Release();

    std::wstring m_name;
    bool m_centre = false;
    int32_t m_x = 0;
    int32_t m_y = 0;
    int32_t m_sizeUnit = 0;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_kind = 0;
    int32_t m_border = 0;
    bool m_maximizeBox = false;
    bool m_minimizeBox = false;
    bool m_closeBox = false;
    int32_t m_state = 0;
    bool m_scaleContent = false;
    bool m_keepAspect = false;
    bool m_visible = false;
    bool m_onTop = false;
    int32_t m_alpha = 0;
    int32_t m_fadeInterval = 0;
    int32_t m_fadeOut = 0;
    uint8_t* m_pSWF = nullptr;
    int32_t m_swfLength = 0;
    uint8_t* m_pMask = nullptr;
    int32_t m_maskLength = 0;
    int32_t m_maskRawLength = 0;
    uint32_t m_colour = 0;
    bool m_hideCaption = true;
    int32_t m_leftMouseMode = 0;
    int32_t m_middleMouseMode = 0;
    int32_t m_rightMouseMode = 0;
    std::wstring m_title = L"form";
    int32_t m_positionUnit = 0;
    uint8_t* m_pKey = nullptr;
    int32_t m_keyLength = 0;
    int32_t m_swfVersion = 0;
    bool m_wmodeDirect = false;

private:
    bool ReadFields(CSysFile& file);
    bool UnpackProtectedSWF(uint8_t*& data, int32_t& length) const;
};
