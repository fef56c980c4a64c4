// One movie pushed from memory into a plug-in instance, in chunks of at most
// 30,720 bytes.
#pragma once

#include "platform/npapi/npapi.h"

#include <cstdint>
#include <functional>
#include <string>

class FlashStream
{
public:
    static const int kChunkSize = 30720;

    FlashStream(const NPP_t& npp, const NPPluginFuncs& pluginFuncs);
    virtual ~FlashStream() = default;

    // Writes the `count` bytes from `offset` of the stream's data into `to`.
    using Reader = std::function<void(int32_t offset, int32_t count, uint8_t* to)>;

    // Sends `length` bytes that `read` puts into each chunk, so that data kept
    // in another form (scrambled in a package) needs no copy of its own. The
    // whole stream is sent before it returns.
    bool OpenFromReader(const char* name, const char* mimeType, int32_t length, Reader read, void* notifyData);
    void OnUpdate();

private:
    NPP_t m_npp;
    NPPluginFuncs m_pluginFuncs;
    NPStream m_stream{};
    bool m_busy = false;
    bool m_done = false;
    int32_t m_remaining = 0;
    int32_t m_total = 0;
    uint16_t m_streamType = NP_NORMAL;
    uint8_t m_chunk[kChunkSize];
    Reader m_read;
    int32_t m_offset = 0;
    std::string m_url;
};
