/*
 * Pushes one block of data into a plug-in as an NPAPI stream. OpenFromReader announces the stream,
 * OnUpdate has the reader fill one chunk after another and writes each to the plug-in, and the
 * stream is then closed, all within the one call.
 */
#include "flashhost/flashstream.h"

#include <algorithm>

FlashStream::FlashStream(const NPP_t& npp, const NPPluginFuncs& pluginFuncs) : m_npp(npp), m_pluginFuncs(pluginFuncs)
{
}

bool FlashStream::OpenFromReader(const char* name, const char* mimeType, int32_t length, Reader read,
                                 void* notifyData)
{
    m_total = m_remaining = length;
    m_read = std::move(read);
    m_offset = 0;
    m_url = name;
    m_stream.pdata = m_npp.pdata;
    m_stream.ndata = m_npp.ndata;
    m_stream.url = m_url.c_str();
    m_stream.end = static_cast<uint32_t>(length);
    m_stream.lastmodified = 0;
    m_stream.notifyData = notifyData;
    m_stream.headers = nullptr;
    m_streamType = NP_NORMAL;
    if (!m_pluginFuncs.newstream || !m_pluginFuncs.writeready || !m_pluginFuncs.write || !m_pluginFuncs.destroystream)
        return false;
    if (m_pluginFuncs.newstream(&m_npp, const_cast<char*>(mimeType), &m_stream, false, &m_streamType) != NPERR_NO_ERROR)
        return false;
    // Whatever type the plug-in asked for, the data comes as a plain stream.
    OnUpdate();
    return m_pluginFuncs.destroystream(&m_npp, &m_stream, NPRES_DONE) == NPERR_NO_ERROR;
}

void FlashStream::OnUpdate()
{
    // A nested call made during a write returns at once, so that no chunk is sent twice or out of
    // order.
    if (m_busy || m_done)
        return;
    m_busy = true;
    while (m_remaining > 0)
    {
        int32_t ready = m_pluginFuncs.writeready(&m_npp, &m_stream);
        if (ready <= 0)
        {
            m_busy = false;
            m_done = true;
            return;
        }
        // 70,000 bytes go as 30,720, 30,720 and 8,560 if the plug-in is ready for that much; a
        // smaller answer shortens the chunk. It never exceeds m_chunk.
        int32_t chunk = std::min({m_remaining, static_cast<int32_t>(kChunkSize), ready});
        m_read(m_offset, chunk, m_chunk);
        m_offset += chunk;
        m_pluginFuncs.write(&m_npp, &m_stream, m_total - m_remaining, chunk, m_chunk);
        m_remaining -= chunk;
    }
    m_busy = false;
}
