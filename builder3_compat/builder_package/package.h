// The package file kro.dat: forms, binaries, variables, files, splash, settings.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class CPackageForm;
class CPackageBinary;
class CEncryptedString;
class CSysFile;

class CPackage
{
public:
    CPackage() = default;
    ~CPackage();
    CPackage(const CPackage&) = delete;
    CPackage& operator=(const CPackage&) = delete;

    // True when the whole layout of the file's version was read. After a false
    // result the package is partly filled and must not be used.
    bool Load(const std::wstring& path);
    bool Load(int flags, const std::wstring& path) { return (void)flags, Load(path); }
    // The splash image in a new array the caller owns (delete[]).
    bool UnpackSplashToRam(uint8_t*& data, int32_t& length) const;
    // Exact, case-sensitive names; the package keeps ownership.
    CEncryptedString* FindSecureVar(const std::wstring& name) const;
    CPackageBinary* FindFile(const std::wstring& name) const;
    void Close();

    std::vector<CPackageForm*> m_forms;
    int32_t m_outputMode = 0;
    bool m_showSplash = false;
    int32_t m_splashTimeout = 0;
    std::vector<CPackageBinary*> m_binaries;
    std::map<std::wstring, CEncryptedString*> m_secureVars;
    std::map<std::wstring, CPackageBinary*> m_files;
    bool m_askPassword = false;
    uint8_t* m_pSplash = nullptr;
    int32_t m_splashLength = 0;
    int32_t m_splashRawLength = 0;
    std::wstring m_password;
    std::map<std::wstring, CEncryptedString*> m_globalVars;
    bool m_disableSystemProxy = true;

private:
    bool Read(CSysFile& file);
};
