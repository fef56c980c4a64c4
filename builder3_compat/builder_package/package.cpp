/*
 * Reads a package file into lists and maps of heap records that the package owns, and looks
 * records up by name. Load opens the file and Read takes the fields strictly in stored order, with
 * later sections present only from a certain version on. A failed read returns false and keeps the
 * records finished so far until Close or the destructor frees them. Read adds to what is already
 * held, so Close belongs before a second Load.
 */
#include "builder_package/package.h"

#include "builder_package/blobs.h"
#include "builder_package/packagebinary.h"
#include "builder_package/packageform.h"
#include "encryption/encryptedstring.h"
#include "kro_package_settings.h"
#include "system/sysfile.h"

#include <memory>

namespace
{
// Fewest bytes one entry can take, so that a count that lies fails at once.
constexpr int64_t kMinForm = 112;
constexpr int64_t kMinBinary = 8;
constexpr int64_t kMinEncrypted = 8;
constexpr int64_t kMinNamed = 4; // the name's length, before the record

// The product is 64-bit, so a huge n cannot wrap: 1,000 forms need 112,000 bytes left. Zero or a
// negative n passes and the caller's loop then reads nothing.
bool CountFits(CSysFile& f, int32_t n, int64_t entrySize)
{
    return n <= 0 || n * entrySize <= f.BytesLeft();
}

template <typename Record> bool ReadList(CSysFile& f, std::vector<Record*>& list, int64_t entrySize)
{
    int32_t n;
    if (!f.ReadInt(n) || !CountFits(f, n, entrySize))
        return false;
    for (int32_t i = 0; i < n; ++i)
    {
        // The unique_ptr frees a record whose Read fails; only complete ones enter the list.
        auto record = std::make_unique<Record>();
        if (!record->Read(f))
            return false;
        list.push_back(record.release());
    }
    return true;
}

// n times (name, record); a later name replaces an earlier one.
template <typename Record>
bool ReadNamed(CSysFile& f, std::map<std::wstring, Record*>& map, int64_t recordSize)
{
    int32_t n;
    if (!f.ReadInt(n) || !CountFits(f, n, kMinNamed + recordSize))
        return false;
    for (int32_t i = 0; i < n; ++i)
    {
        std::wstring name;
        auto record = std::make_unique<Record>();
        if (!f.ReadString(name, true) || !record->Read(f))
            return false;
        // A new name gets a null slot, on which delete does nothing; for a known name the old
        // record is freed before its pointer is overwritten.
        auto [at, added] = map.try_emplace(name, nullptr);
        delete at->second;
        at->second = record.release();
    }
    return true;
}

template <typename Map> void FreeMap(Map& map)
{
    for (auto& entry : map)
        delete entry.second;
    map.clear();
}
} // namespace

CPackage::~CPackage()
{
    Close();
}

// Pointers and lengths are cleared as well as freed, because the destructor calls this again after
// an explicit Close.
void CPackage::Close()
{
    for (auto* form : m_forms)
        delete form;
    m_forms.clear();
    for (auto* binary : m_binaries)
        delete binary;
    m_binaries.clear();
    FreeMap(m_secureVars);
    FreeMap(m_files);
    FreeMap(m_globalVars);
    delete[] m_pSplash;
    m_pSplash = nullptr;
    m_splashLength = m_splashRawLength = 0;
}

bool CPackage::Load(const std::wstring& path)
{
    CSysFile file;
    if (!file.Open(path, L"rb"))
        return false;
    const bool ok = Read(file);
    file.Close();
    return ok;
}

bool CPackage::Read(CSysFile& f)
{
    // Fields without a use are still read, since each one moves the file on to the next.
    int32_t version, unusedInt;
    bool unusedBool;
    std::wstring unusedText;
    if (!(f.ReadInt(version) && f.ReadInt(m_outputMode) && f.ReadString(unusedText, true) &&
          f.ReadString(unusedText, true) && f.ReadBool(unusedBool) && f.ReadBool(unusedBool) &&
          f.ReadBool(m_showSplash) && f.ReadString(unusedText, true) && f.ReadInt(unusedInt) &&
          f.ReadInt(unusedInt) && f.ReadInt(m_splashTimeout)))
        return false;
    if (!ReadList(f, m_forms, kMinForm))
        return false;
    // The version tests add up: a version 3 file gives forms, binaries and secure variables, then
    // passes all later tests and succeeds.
    if (version >= 2 && !ReadList(f, m_binaries, kMinBinary))
        return false;
    if (version >= 3 && !ReadNamed(f, m_secureVars, kMinEncrypted))
        return false;
    if (version >= 4 && !ReadNamed(f, m_files, kMinBinary))
        return false;
    if (version >= 5)
    {
        // These records have no fixed size, so they are read in full to get past them, and freed
        // even when the list breaks off.
        std::vector<CEncryptedString*> unused;
        const bool ok = ReadList(f, unused, kMinEncrypted);
        for (auto* s : unused)
            delete s;
        if (!ok)
            return false;
        for (int i = 0; i < 4; ++i)
            if (!f.ReadInt(unusedInt))
                return false;
        if (!(f.ReadBool(unusedBool) && f.ReadString(unusedText, true) &&
              f.ReadBool(m_askPassword) && f.ReadInt(unusedInt)))
            return false;
    }
    if (version >= 6 &&
        !kroBlobs::ReadBlobWithSecond(f, m_pSplash, m_splashLength, m_splashRawLength))
        return false;
    if (version >= 7 && !f.ReadString(m_password, true))
        return false;
    if (version >= 8 && !kroBlobs::SkipBlobWithSecond(f))
        return false;
    if (version >= 9 && !ReadNamed(f, m_globalVars, kMinEncrypted))
        return false;
    if (version >= 10)
        for (int i = 0; i < 7; ++i)
            if (!f.ReadString(unusedText, true))
                return false;
    if (version >= 11 && !f.ReadBool(unusedBool))
        return false;
    if (version >= 12 && !kroBlobs::SkipBlobWithSecond(f))
        return false;
    // Nothing is added at 13, so such a file is read like version 12.
    if (version >= 14 && !kroBlobs::SkipBlobWithSecond(f))
        return false;
    if (version >= 15 && !f.ReadBool(m_disableSystemProxy))
        return false;
    return true;
}

// On success the caller owns data and frees it with delete[]; without a stored splash the result
// is false.
bool CPackage::UnpackSplashToRam(uint8_t*& data, int32_t& length) const
{
    return kroBlobs::InflateScrambled(m_pSplash, m_splashLength, m_splashRawLength,
                                      kroPackageSettings::kScrambleSplash, data, length);
}

// The record stays the package's own: the pointer is valid until Close, and null means the name is
// unknown.
CEncryptedString* CPackage::FindSecureVar(const std::wstring& name) const
{
    auto it = m_secureVars.find(name);
    return it == m_secureVars.end() ? nullptr : it->second;
}

// Searches the named files only, not the unnamed list in m_binaries.
CPackageBinary* CPackage::FindFile(const std::wstring& name) const
{
    auto it = m_files.find(name);
    return it == m_files.end() ? nullptr : it->second;
}
