/*
 * Keeps one blob as stored and unscrambles it only into a fresh copy, so the held bytes stay
 * scrambled and can be unpacked again.
 */
#include "builder_package/packagebinary.h"

#include "builder_package/blobs.h"
#include "kro_package_settings.h"
#include "system/scramble.h"
#include "system/sysfile.h"

CPackageBinary::~CPackageBinary()
{
    delete[] m_pData;
}

bool CPackageBinary::Read(CSysFile& file)
{
    int32_t unused;
    if (!file.ReadInt(unused))
        return false;
    // Dropped only once the leading number was read, so a failure there keeps the old blob.
    delete[] m_pData;
    m_pData = nullptr;
    m_length = 0;
    return kroBlobs::ReadBlob(file, m_pData, m_length);
}

bool CPackageBinary::UnPackDataAndDecrypt(uint8_t*& data, int32_t& length) const
{
    if (!m_pData || m_length <= 0)
    {
        data = nullptr;
        length = 0;
        return false;
    }
    data = new uint8_t[m_length];
    kroScramble::XorRunPart(data, m_pData, m_length, m_length, kroPackageSettings::kScrambleBinary, 0);
    length = m_length;
    return true;
}
