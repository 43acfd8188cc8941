// The host asks permission, reports progress, and at last lends the bytes in named shared memory.
#include "ui/detail/ContextImpl.h"

namespace Nerovast::UI
{
namespace
{

constexpr int32_t DownloadFailureReason = 1;

/// The bytes of a finished download, held by `mapped`; null on failure.
const void* MapDownload(MappedMemory& mapped, const char* memoryName, uint32_t size, const Download& download)
{
    // No memory of size 0 can exist, so the host has none to open.
    const void* data = size != 0 ? static_cast<const void*>(mapped.Open(memoryName, size)) : "";
    if (!data)
    {
        NEROVAST_LOG(Error,
                     mapped.memory.HasName() ? "Unable to map download shared memory "
                                             : "Unable to open download shared memory ",
                     memoryName, " for file ", download.GetFilePath());
    }
    return data;
}

} // namespace

void ContextImpl::OnDownloadPermission(MessageReader& in)
{
    // Made in a table of its own, so that keeping it cannot fail once the game has said yes. One that the
    // game does not keep goes with that table, once this handler is done with it.
    const auto id = in.Read<uint32_t>();
    decltype(m_downloads) asked;
    DownloadImpl& download = asked.try_emplace(id, *this, id, in).first->second;

    NEROVAST_LOG(Debug, "Asking download permission for ", download.GetName(), " with id ", id);
    const bool isDuplicate = m_downloads.contains(id);
    if (isDuplicate)
        NEROVAST_LOG(Warning, "Refusing a second download with id ", id);

    bool granted = false;
    const auto ask = [&] {
        if (isDuplicate || !m_listener)
            return;
        download.SetAsked(true);
        const ScopeExit answered([&] { download.SetAsked(false); });
        granted = m_listener->OnDownloadRequest(&download);
    };
    AskTheGame(ask, [&] {
        NEROVAST_LOG(Debug, "Permission for ", download.GetName(), " with id ", id,
                     granted ? " granted - will download" : " not granted - will cancel download");
        NEROVAST_LOG(Info, "Starting download of file ", download.GetName(), " with id ", id);
        m_rpc->Call(MessageId::DownloadPermission, id, granted);

        // A host that acts in order must not be left with a grant as its last word on a download that the
        // game has ended. One it refused needs no cancel.
        if (granted && download.IsCancelled())
            m_rpc->Call(MessageId::CancelDownload, id);
        if (granted && !download.IsDestroyed())
            m_downloads.merge(asked);
    });
}

void ContextImpl::OnDownloadStatus(MessageReader& in)
{
    const auto [id, bytes] = in.ReadAll<uint32_t, uint32_t>();
    NEROVAST_LOG(Trace, "Received download status update on download ", id);
    if (DownloadImpl* download = FindWantedDownload(id))
    {
        NEROVAST_LOG(Trace, "Notifiyng download status update on download ", id,
                     " to client, bytes so far: ", bytes);
        download->SetBytesReceived(bytes);
    }
}

void ContextImpl::OnDownloadComplete(MessageReader& in)
{
    const auto id = in.Read<uint32_t>();
    const auto memoryName = in.Read<std::string_view>();
    const auto size = in.Read<uint32_t>();

    // The host holds the memory until it hears this, so it hears it on every path.
    const ScopeExit giveBack([&] { m_rpc->Call(MessageId::ReleaseDownloadMemory, memoryName); });
    NEROVAST_LOG(Info, "Download with id ", id, " complete");
    if (DownloadImpl* download = FindWantedDownload(id))
        DeliverDownload(*download, std::string(memoryName).c_str(), size);
}

void ContextImpl::DeliverDownload(DownloadImpl& download, const char* memoryName, uint32_t size)
{
    MappedMemory mapped;
    const void* data = MapDownload(mapped, memoryName, size, download);
    if (!data)
        return FailDownload(download);

    download.MarkComplete();
    NEROVAST_LOG(Debug, "Notifiyng download completion on download ", download.GetId(), " to client");
    m_listener->OnDownloadComplete(&download, data, size);
}

void ContextImpl::OnDownloadFailed(MessageReader& in)
{
    const auto id = in.Read<uint32_t>();
    NEROVAST_LOG(Info, "Received download fail on download ", id);
    if (DownloadImpl* download = FindWantedDownload(id))
        FailDownload(*download);
}

// A download is in the table only by the listener's word, so there is one to tell.
void ContextImpl::FailDownload(DownloadImpl& download)
{
    download.MarkFailed();
    NEROVAST_LOG(Debug, "Notifiyng download fail on download ", download.GetId());
    m_listener->OnDownloadFailed(&download, DownloadFailureReason);
}

DownloadImpl* ContextImpl::FindWantedDownload(uint32_t downloadId)
{
    const auto entry = m_downloads.find(downloadId);
    const bool isWanted =
        entry != m_downloads.end() && !entry->second.IsCancelled() && !entry->second.IsFailed();
    return isWanted ? &entry->second : nullptr;
}

void ContextImpl::RemoveDownload(uint32_t downloadId)
{
    if (m_downloads.erase(downloadId) == 0)
        NEROVAST_LOG(Warning, "Trying to destroy an unregistered download ", downloadId);
}

bool DownloadImpl::Cancel()
{
    if (m_cancelled || m_failed || m_complete)
        return false;
    NEROVAST_LOG(Debug, "Requesting cancellation of download ", m_id);
    m_cancelled = true;
    if (!m_isAsked)
        m_context.GetRPC().Call(MessageId::CancelDownload, m_id);
    return true;
}

void DownloadImpl::Destroy()
{
    Cancel();
    NEROVAST_LOG(Debug, "Destroying download ", m_id);
    if (m_isAsked)
        m_isDestroyed = true;
    else
        m_context.RemoveDownload(m_id);
}

} // namespace Nerovast::UI
