#pragma once

#include "Protocol/MessageReader.h"

#include <Nerovast/Requests.h>

namespace Nerovast::UI
{

class ContextImpl;

/// Lives in its context's download table once the game has granted it. No flag is ever cleared.
class DownloadImpl final : public Download, Pinned
{
public:
    /// Reads the rest of the host's request.
    DownloadImpl(ContextImpl& context, uint32_t id, Protocol::MessageReader& in)
        : m_context(context), m_id(id)
    {
        in.Into(m_name, m_filePath, m_expectedSize, m_extraText);
    }

    void Destroy() override;
    bool Cancel() override;

    uint32_t GetId() const override { return m_id; }
    const wchar_t* GetName() const override { return m_name.c_str(); }
    const wchar_t* GetFilePath() const override { return m_filePath.c_str(); }
    const wchar_t* GetExtraText() const override { return m_extraText.c_str(); }
    uint32_t GetExpectedSize() const override { return m_expectedSize; }
    uint32_t GetBytesReceived() const override { return m_bytesReceived; }
    bool IsComplete() const override { return m_complete; }
    bool IsCancelled() const override { return m_cancelled; }
    bool IsFailed() const override { return m_failed; }

    /// While the game decides on the host's request, the host hears of a cancel only after the answer, and a
    /// download that the game destroys lasts until the request is done with it.
    void SetAsked(bool isAsked) { m_isAsked = isAsked; }
    bool IsDestroyed() const { return m_isDestroyed; }

    void SetBytesReceived(uint32_t bytes) { m_bytesReceived = bytes; }
    void MarkComplete() { m_complete = true; }
    void MarkFailed() { m_failed = true; }

private:
    ContextImpl& m_context;
    const uint32_t m_id;
    WString m_name;
    WString m_filePath;
    WString m_extraText;
    uint32_t m_expectedSize = 0;
    uint32_t m_bytesReceived = 0;
    bool m_cancelled = false;
    bool m_complete = false;
    bool m_failed = false;
    bool m_isAsked = false;
    bool m_isDestroyed = false;
};

} // namespace Nerovast::UI
