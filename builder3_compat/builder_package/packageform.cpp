/*
 * Reads a form record in its stored order and keeps the movie scrambled in memory, giving out
 * plain copies on request. Read frees the old arrays, then ReadFields takes the base fields and
 * those that later versions append. From then on m_pKey decides how the movie is treated: with a
 * key it is unpacked as a whole by UnpackProtectedSWF, without one it is a single XOR run that can
 * also be read in parts. PackSWF makes the same kind of run from a file on disk.
 */
#include "builder_package/packageform.h"

#include "builder_package/blobs.h"
#include "kro_package_settings.h"
#include "system/scramble.h"
#include "system/sysfile.h"


using kroPackageSettings::kScrambleMask;
using kroPackageSettings::kScrambleSwf;

CPackageForm::~CPackageForm()
{
    Release();
}

void CPackageForm::Release()
{
    delete[] m_pSWF;
    delete[] m_pMask;
    delete[] m_pKey;
    m_pSWF = m_pMask = m_pKey = nullptr;
    m_swfLength = m_maskLength = m_maskRawLength = m_keyLength = 0;
}

bool CPackageForm::Read(CSysFile& file)
{
    // Without this a record that has no mask or key would keep those of the previous read.
    Release();
    return ReadFields(file);
}

bool CPackageForm::ReadFields(CSysFile& f)
{
    int32_t version, unusedInt;
    bool unusedBool;
    std::wstring unusedText;
    // The order is the file layout, and && stops at the first failed read, so no field is taken
    // from a wrong position.
    bool ok = f.ReadInt(version) && f.ReadString(m_name, true) && f.ReadBool(m_centre) &&
              f.ReadInt(m_x) && f.ReadInt(m_y) && f.ReadInt(m_sizeUnit) && f.ReadInt(m_width) &&
              f.ReadInt(m_height) && f.ReadInt(m_kind) && f.ReadInt(m_border) &&
              f.ReadBool(m_maximizeBox) && f.ReadBool(m_minimizeBox) && f.ReadBool(m_closeBox) &&
              f.ReadInt(m_state) && f.ReadBool(m_scaleContent) && f.ReadBool(m_keepAspect) &&
              f.ReadBool(m_visible) && f.ReadBool(m_onTop) && f.ReadInt(unusedInt) &&
              f.ReadInt(unusedInt) && f.ReadInt(m_alpha) && f.ReadInt(m_fadeInterval) &&
              f.ReadInt(unusedInt) && f.ReadInt(m_fadeOut) && f.ReadString(unusedText, true) &&
              f.ReadBool(unusedBool) && f.ReadBool(unusedBool) &&
              kroBlobs::ReadBlob(f, m_pSWF, m_swfLength);
    // The version steps add up: version 5 takes the mask, colour, caption flag and mouse modes and
    // then stops, and later fields keep the values they had. Moving a step would shift the fields
    // read after it.
    if (ok && version >= 2)
        ok = kroBlobs::ReadBlobWithSecond(f, m_pMask, m_maskLength, m_maskRawLength);
    if (ok && version >= 3)
        ok = f.ReadUInt(m_colour);
    if (ok && version >= 4)
        ok = f.ReadBool(m_hideCaption);
    if (ok && version >= 5)
        ok = f.ReadInt(m_leftMouseMode) && f.ReadInt(m_middleMouseMode) &&
             f.ReadInt(m_rightMouseMode);
    if (ok && version >= 6)
        ok = f.ReadString(m_title, true);
    if (ok && version >= 7)
        ok = f.ReadInt(m_positionUnit);
    // Neither blob is kept, but each must be skipped by its stored size or the version 9 fields
    // would be read from inside it.
    for (int blob = 0; ok && version >= 8 && blob < 2; ++blob)
    {
        int32_t n;
        ok = f.ReadInt(n) && f.Skip(n);
    }
    if (ok && version >= 9)
    {
        uint32_t unusedUInt;
        ok = f.ReadBool(unusedBool) && f.ReadUInt(unusedUInt);
    }
    if (ok && version >= 10)
        ok = f.ReadInt(unusedInt) && f.ReadInt(unusedInt);
    if (ok && version >= 11)
        ok = kroBlobs::ReadBlob(f, m_pKey, m_keyLength);
    if (ok && version >= 12)
        ok = f.ReadInt(m_swfVersion);
    if (ok && version >= 14)
        ok = f.ReadBool(m_wmodeDirect);
    // A stored title that decodes to nothing is as good as none.
    if (m_title.empty())
        m_title = L"form";
    return ok;
}

bool CPackageForm::UnpackSWFToRam(uint8_t*& data, int32_t& length) const
{
    if (!m_pSWF || m_swfLength <= 0)
        return false;
    if (m_pKey)
        return UnpackProtectedSWF(data, length);
    data = new uint8_t[m_swfLength];
    kroScramble::XorRunPart(data, m_pSWF, m_swfLength, m_swfLength, kScrambleSwf, 0);
    length = m_swfLength;
    return true;
}

bool CPackageForm::ReadSWFPart(int32_t offset, int32_t count, uint8_t* to) const
{
    // Subtracting avoids the overflow that offset + count could have. With a length of 1000 and an
    // offset of 990, a count of 20 exceeds the 10 bytes left and is refused.
    if (!CanReadSWFInParts() || offset < 0 || count < 0 || count > m_swfLength - offset)
        return false;
    // The key bytes depend on the whole run's length and on the position in it, so both are
    // passed, not just the part's own size.
    kroScramble::XorRunPart(to, m_pSWF + offset, count, m_swfLength, kScrambleSwf, offset);
    return true;
}

int32_t CPackageForm::GetSWFVersion() const
{
    if (m_pKey)
        return m_swfVersion;
    if (!m_pSWF || m_swfLength < 4)
        return 0;
    // Byte 3 of a SWF header is the version, and it can be unscrambled alone without copying the
    // movie.
    return kroScramble::RunByteAt(m_pSWF, m_swfLength, kScrambleSwf, 3);
}

bool CPackageForm::UnpackMaskToRam(uint8_t*& data, int32_t& length) const
{
    return kroBlobs::InflateScrambled(m_pMask, m_maskLength, m_maskRawLength, kScrambleMask, data,
                                      length);
}

bool CPackageForm::PackSWF(const std::wstring& path)
{
    delete[] m_pSWF;
    m_pSWF = nullptr;
    m_swfLength = 0;
    if (!CSysFile::ReadToRamFromDisk(path, m_pSWF, m_swfLength))
        return false;
    kroScramble::XorRun(m_pSWF, m_swfLength, kScrambleSwf);
    return true;
}
