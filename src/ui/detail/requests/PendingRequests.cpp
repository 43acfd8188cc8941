#include "ui/detail/requests/PendingRequests.h"

#include "Libraries/Foundation/Logger.h"
#include "Protocol/MessageId.h"
#include "ui/detail/Lists.h"

namespace Nerovast::UI::Detail
{

FileSelectRequestImpl::FileSelectRequestImpl(uint32_t viewId, Protocol::MessageReader& in) : m_viewId(viewId)
{
    in.Into(m_requestId, m_mode, m_title, m_defaultPath, m_acceptTypes);
    m_acceptTypePointers = PointAt(m_acceptTypes);
}

FileSelectInfo FileSelectRequestImpl::GetInfo() const
{
    return {m_mode, m_title.c_str(), m_defaultPath.c_str(), CountOf(m_acceptTypes),
            m_acceptTypePointers.data()};
}

void FileSelectRequestImpl::Finish() { Answer(MessageId::FileSelectResult, m_viewId, m_requestId, m_files); }

MediaStreamRequestImpl::MediaStreamRequestImpl(uint32_t viewId, Protocol::MessageReader& in)
    : m_viewId(viewId)
{
    in.Into(m_requestId, m_devices);
    for (const Protocol::DeviceRecord& device : m_devices)
        m_publicDevices.push_back({device.type, device.id.c_str(), device.name.c_str()});
}

const MediaStreamDevice* MediaStreamRequestImpl::GetDevices() const { return DataOrNull(m_publicDevices); }

uint32_t MediaStreamRequestImpl::GetDevicesCount() const { return CountOf(m_devices); }

void MediaStreamRequestImpl::Respond(const unsigned* indices, unsigned count)
{
    // The host tells eight types apart. Any other counts as its usual video type.
    constexpr uint32_t Video = 1;
    std::array<bool, 8> taken{};

    Vector<Protocol::DeviceRecord> chosen;
    for (const unsigned index : std::span(indices, count))
    {
        if (index >= m_devices.size())
            continue;
        const Protocol::DeviceRecord& device = m_devices[index];
        const auto type = static_cast<uint32_t>(device.type);
        if (!std::exchange(taken[type < taken.size() ? type : Video], true))
            chosen.push_back(device);
        else
        {
            NEROVAST_LOG(Warning, "Already allowed a device for ",
                         device.type == MediaStreamDevice::Audio ? "audio" : "video",
                         " capture. Skipping device with id ", device.id);
        }
    }
    Answer(MessageId::MediaStreamResponse, m_viewId, m_requestId, chosen);
}

} // namespace Nerovast::UI::Detail
