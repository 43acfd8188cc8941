// The two questions of a page's that the game may take its time over.
#pragma once

#include "Protocol/Records.h"
#include "ui/detail/requests/AsyncResponse.h"

#include <Nerovast/Requests.h>

namespace Nerovast::UI::Detail
{

class FileSelectRequestImpl final : public AsyncResponse<FileSelectRequestImpl>, public FileSelectRequest
{
public:
    /// Reads the rest of the host's message.
    FileSelectRequestImpl(uint32_t viewId, Protocol::MessageReader& in);

    FileSelectInfo GetInfo() const override;
    void AddFile(const wchar_t* path) override { m_files.emplace_back(OrEmpty(path)); }
    void Finish() override;

private:
    const uint32_t m_viewId;
    uint32_t m_requestId = 0;
    int32_t m_mode = 0;
    WString m_title;
    WString m_defaultPath;
    Vector<WString> m_acceptTypes;
    Vector<const wchar_t*> m_acceptTypePointers;
    Vector<WString> m_files;
};

class MediaStreamRequestImpl final : public AsyncResponse<MediaStreamRequestImpl>, public MediaStreamRequest
{
public:
    /// Reads the rest of the host's message.
    MediaStreamRequestImpl(uint32_t viewId, Protocol::MessageReader& in);

    const MediaStreamDevice* GetDevices() const override;
    uint32_t GetDevicesCount() const override;
    void Respond(const unsigned* indices, unsigned count) override;

private:
    const uint32_t m_viewId;
    uint32_t m_requestId = 0;
    Vector<Protocol::DeviceRecord> m_devices;
    Vector<MediaStreamDevice> m_publicDevices;
};

} // namespace Nerovast::UI::Detail
