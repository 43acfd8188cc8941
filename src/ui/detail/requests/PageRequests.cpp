// What a page asks its view's listener. The host waits for each answer, so one that is due at once goes out
// even when the game has destroyed the view meanwhile, or raised.
#include "ui/detail/ContextImpl.h"
#include "ui/detail/Lists.h"
#include "ui/detail/requests/URLRequestImpl.h"

#include <algorithm>

namespace Nerovast::UI
{
namespace
{

struct CertificateErrorResponseImpl final : CertificateErrorResponse
{
    void Accept() override { accept = true; }
    void Deny() override { accept = false; }

    bool accept = false;
};

using PointerLists = std::array<Vector<const wchar_t*>, 4>;

/// The result points into both arguments.
CertificatePrincipal Present(const Protocol::PrincipalRecord& principal, PointerLists& lists)
{
    std::ranges::transform(principal.lists, lists.begin(), PointAt);
    const auto& texts = principal.texts;
    return {texts[0].c_str(),     texts[1].c_str(),  texts[2].c_str(),     texts[3].c_str(),
            DataOrNull(lists[0]), CountOf(lists[0]), DataOrNull(lists[1]), CountOf(lists[1]),
            DataOrNull(lists[2]), CountOf(lists[2]), DataOrNull(lists[3]), CountOf(lists[3])};
}

} // namespace

void ContextImpl::OnURLRequest(MessageReader& in)
{
    if (const ServedView view = FindAddressee(in))
    {
        const auto requestId = in.Read<uint32_t>();
        Detail::URLRequestImpl request(in.Read<Protocol::URLRequestRecord>());
        // What the game changed before it raised goes back as well: it is the request as the call left it.
        AskTheGame(
            [&] { view->listener->OnURLRequest(&request); },
            [&] { m_rpc->Call(MessageId::URLRequestAnswer, view->id, requestId, request.GetRecord()); });
    }
}

void ContextImpl::OnFileSelectRequest(MessageReader& in)
{
    if (const ServedView view = FindAddressee(in))
        view->listener->OnFileSelectRequest(
            Detail::FileSelectRequestImpl::Add(m_fileSelectRequests, *m_rpc, view->id, in));
}

void ContextImpl::OnMediaStreamRequest(MessageReader& in)
{
    if (const ServedView view = FindAddressee(in))
        view->listener->OnMediaStreamRequest(
            Detail::MediaStreamRequestImpl::Add(m_mediaStreamRequests, *m_rpc, view->id, in));
}

void ContextImpl::OnCertificateError(MessageReader& in)
{
    const ServedView view = FindAddressee(in);
    if (!view)
        return;

    // Named, not bound: the lambdas below may not capture a structured binding in every compiler we check
    // with.
    const auto url = in.Read<WString>();
    const auto error = in.Read<int32_t>();
    const auto certificate = in.Read<Protocol::CertificateRecord>();
    const auto requestId = in.Read<uint32_t>();
    PointerLists lists1, lists2;
    CertificateInfo info{};
    info.data = DataOrNull(certificate.data);
    info.dataSize = CountOf(certificate.data);
    info.principal1 = Present(certificate.principal1, lists1);
    info.principal2 = Present(certificate.principal2, lists2);
    info.value1 = certificate.value1;
    info.value2 = certificate.value2;
    std::ranges::copy(certificate.group1, info.group1);
    std::ranges::copy(certificate.group2, info.group2);

    // A call that raises has decided nothing, whatever it accepted on the way: the certificate is denied.
    CertificateErrorResponseImpl response;
    bool accepted = false;
    AskTheGame(
        [&] {
            view->listener->OnCertificateError(url.c_str(), error, &info, &response);
            accepted = response.accept;
        },
        [&] { m_rpc->Call(MessageId::CertificateErrorAnswer, requestId, accepted); });
}

} // namespace Nerovast::UI
