// An embedded binary or a packaged file, kept scrambled.
#pragma once

#include <cstdint>

class CSysFile;

class CPackageBinary
{
public:
    CPackageBinary() = default;
    virtual ~CPackageBinary();
    CPackageBinary(const CPackageBinary&) = delete;
    CPackageBinary& operator=(const CPackageBinary&) = delete;

    bool Read(CSysFile& file);
    // The plain bytes in a new array the caller owns (delete[]).
    bool UnPackDataAndDecrypt(uint8_t*& data, int32_t& length) const;

    uint8_t* m_pData = nullptr;
    int32_t m_length = 0;
};
