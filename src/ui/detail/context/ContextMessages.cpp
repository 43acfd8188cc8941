// What the game and the host say to each other about the context as a whole.
#include "ui/detail/ContextImpl.h"

#include <Nerovast/Factory.h>

namespace Nerovast::UI
{
namespace
{

// The host expects 4, although five values follow.
constexpr uint64_t CrossOriginEntryCount = 4;

} // namespace

void ContextImpl::OnContextInitialized(MessageReader&)
{
    // Braces fix the version at 32 bits on the wire and let no narrowing conversion through.
    m_rpc->Call(MessageId::ClientVersion, int32_t{SDKVersion}, 0, 0);
    NEROVAST_LOG(Info, "Nerovast UI context initialized successfully");
}

void ContextImpl::OnVersionCheck(MessageReader& in)
{
    // True means that the versions agree and needs no answer; only false is logged and told to the
    // listener.
    if (!in.Read<bool>())
    {
        LogAndReportError(ErrorInfo::VersionMismatch, "Nerovast UI dynamic library and host executable have "
                                                      "incompatible versions! The context will shut down!");
    }
}

void ContextImpl::OnHostLog(MessageReader& in)
{
    // A view of the text is enough, since it is used up before the handler returns. OnContextError
    // reads a String instead, because its listener takes a terminated text.
    const auto [level, text] = in.ReadAll<int32_t, std::string_view>();
    if (level >= 0)
        Logging::Log(static_cast<Logging::Severity>(level), text);
}

void ContextImpl::OnContextError(MessageReader& in)
{
    // Checked before reading, so that no text is copied when nobody listens. ReportError checks
    // again for its other callers.
    if (!m_listener)
        return;
    const auto [code, text] = in.ReadAll<int32_t, String>();
    ReportError(code, text.c_str());
}

void ContextImpl::OnGPUProcessCrashed(MessageReader&)
{
    ReportError(ErrorInfo::RenderingFailed, "GpuProcessCrashed");
}

void ContextImpl::OnGPUDeviceCheck(MessageReader& in)
{
    const auto hostDevice = in.Read<uint32_t>();
    // The scope is a temporary, so the renderer is let go at the end of this statement, before a
    // report can call into the game.
    const uint32_t ownDevice = RendererUseScope(m_renderer)->GetDeviceId();
    // An own id of 0 is never compared. With 7 here and 9 in the host the mismatch is reported;
    // with 0 here and 9 there nothing is said.
    if (ownDevice != 0 && ownDevice != hostDevice)
        LogAndReportError(ErrorInfo::DeviceMismatch, "GPU Process has different deviceId");
}

// The log line is written even without a listener, where ReportError stays silent.
void ContextImpl::LogAndReportError(int32_t code, const char* text) const
{
    NEROVAST_LOG(Error, text);
    ReportError(code, text);
}

// One request at a time: the stored callback also marks that an answer is awaited. A second
// request meanwhile returns false, sends nothing and leaves the first callback in place.
// OnContextInfo empties the slot again.
bool ContextImpl::RequestContextInfo(ContextInfoCallback callback)
{
    if (m_contextInfoCallback)
        return false;
    m_contextInfoCallback = callback;
    m_rpc->Call(MessageId::RequestContextInfo);
    return true;
}

void ContextImpl::OnContextInfo(MessageReader& in)
{
    if (!m_contextInfoCallback)
    {
        ReportAssertion("Received context info response but no callback is installed");
        return;
    }

    // The slot is emptied on leaving, after the callback has run, even if it throws. A callback
    // that asks for the info again from inside is therefore refused.
    const ScopeExit answered([this] { m_contextInfoCallback = nullptr; });
    if (in.Read<bool>())
    {
        // Lives on this stack frame, so the pointer that the callback gets is good only during the
        // call. A callback learns of a failure by a null pointer.
        const auto info = in.Read<ContextInfo>();
        m_contextInfoCallback(&info);
    }
    else
        m_contextInfoCallback(nullptr);
}

// Adding and removing travel as the same message. Its first value, true here and false in
// RemoveCrossOriginEntry, tells them apart.
void ContextImpl::AddCrossOriginEntry(const wchar_t* sourceOrigin, const wchar_t* targetProtocol,
                                      const wchar_t* targetDomain, bool flag)
{
    // The first null found is named, and then nothing is sent.
    if (!sourceOrigin)
        ReportAssertion("Cannot add cross origin entry with no specified sourceOrigin");
    else if (!targetProtocol)
        ReportAssertion("Cannot add cross origin entry with no specified targetProtocol");
    else if (!targetDomain)
        ReportAssertion("Cannot add cross origin entry with no specified targetDomain");
    else
        m_rpc->CallWithCount(MessageId::CrossOriginEntry, CrossOriginEntryCount, true, sourceOrigin,
                             targetProtocol, targetDomain, flag);
}

void ContextImpl::RemoveCrossOriginEntry(const wchar_t* sourceOrigin, const wchar_t* targetProtocol,
                                         const wchar_t* targetDomain, bool flag)
{
    if (!sourceOrigin)
        NEROVAST_LOG(Error, "Cannot remove cross origin entry with no specified sourceOrigin");
    else if (!targetProtocol)
        NEROVAST_LOG(Error, "Cannot remove cross origin entry with no specified targetProtocol");
    else if (!targetDomain)
        NEROVAST_LOG(Error, "Cannot remove cross origin entry with no specified targetDomain");
    else
        m_rpc->CallWithCount(MessageId::CrossOriginEntry, CrossOriginEntryCount, false, sourceOrigin,
                             targetProtocol, targetDomain, flag);
}

void ContextImpl::SendContextCommand93() { m_rpc->Call(MessageId::ContextCommand93); }

void ContextImpl::SendContextCommand96() { m_rpc->Call(MessageId::ContextCommand96); }

void ContextImpl::OnStartInProcessHost(MessageReader& in)
{
    // The arguments are read only when the host is really to start; a running one is left as it
    // is.
    if (m_inProcessHost.IsRunning())
        NEROVAST_LOG(Warning, "The in-process renderer is running already; ignoring the request to start it");
    else if (!m_inProcessHost.Start(in.Read<Vector<String>>()))
        LogAndReportError(ErrorInfo::RendererUnavailable,
                          "Unable to create view due to missing in-process renderer");
}

void ContextImpl::FreeRenderingResources()
{
    // The in-process host frees first and the renderer second; RecreateRenderingResources goes the
    // opposite way.
    m_inProcessHost.FreeRenderingResources();
    RendererUseScope(m_renderer)->FreeRenderingResources();
}

bool ContextImpl::RecreateRenderingResources()
{
    // Named, unlike the temporary in FreeRenderingResources, so the renderer stays in use until
    // the in-process host has recreated its part too.
    const RendererUseScope renderer(m_renderer);
    // Only the renderer decides the result. The in-process host recreates its resources even when
    // this has failed.
    const bool recreated = renderer->RecreateRenderingResources();
    m_inProcessHost.RecreateRenderingResources();
    return recreated;
}

} // namespace Nerovast::UI
