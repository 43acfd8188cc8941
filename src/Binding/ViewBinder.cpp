/*
 * Writes a view's script events into the outgoing message and tells the page which events have
 * handlers. BeginEvent opens the message, the binds fill it, and EndEvent closes what is still
 * open and sends it. Open arrays, maps and objects form a stack, so they end innermost first. Once
 * Close has cleared m_rpc, nothing more is sent.
 */
#include "Binding/ViewBinder.h"

#include "Binding/ScriptEventWriterImpl.h"
#include "Libraries/Foundation/Logger.h"
#include "Protocol/MessageId.h"

namespace Nerovast::UI
{

// The handlers go last: their destructors may call back, and with m_rpc already null that
// announces nothing and opens no event.
void ViewBinder::Close()
{
    ScriptEventWriterImpl::Get().Forget(this);
    m_message.reset();
    m_rpc = nullptr;
    GetHandlers().Clear();
}

template <class Names>
void ViewBinder::Announce(const char* change, const Names& names)
{
    if (m_rpc)
        m_rpc->Call(MessageId::ScriptEvent, m_viewId, change, names);
}

void ViewBinder::RegisterEventHandler(const char* name, std::unique_ptr<IEventHandler> handler)
{
    if (GetHandlers().RegisterEventHandler(name, std::move(handler)))
        Announce("_Register", name);
}

// A handler's destructor may register its successor, so both look again before they tell the page.

void ViewBinder::UnregisterEventHandler(const IEventHandler* handler)
{
    if (String name;
        GetHandlers().UnregisterEventHandler(handler, name) && !GetHandlers().HasEventHandlers(name))
        Announce("_Unregister", name);
}

void ViewBinder::RemoveAllHandlersOf(const void* target)
{
    Vector<String> names = GetHandlers().RemoveAllHandlersOf(target);
    std::erase_if(names, [this](const String& name) { return GetHandlers().HasEventHandlers(name); });
    if (!names.empty())
        Announce("_Unregister", names);
}

void ViewBinder::BeginEvent(const char* name, size_t argumentCount)
{
    if (!m_rpc)
        return;
    if (IsWriting())
        NEROVAST_LOG(Error, "Script event ", name,
                     " was begun before the previous one was ended! Losing the previous one!");

    // The host expects the count to leave out the view and the name.
    m_containers.clear();
    // Replacing the message destroys an unfinished one, so the container writers that point to its
    // buffer had to go first.
    m_message.emplace(*m_rpc).Begin(MessageId::ScriptEvent, argumentCount);
    Blob::WriteAll(m_message->GetBuffer(), m_viewId, name);
}

// The loop has to test IsWriting: EndContainer pops nothing when no message is open, and the loop
// would not end.
void ViewBinder::EndEvent()
{
    // A container left open has no size yet, and would derail the host's reader.
    while (IsWriting() && !m_containers.empty())
        EndContainer(m_containers.back().countsMembers);
    if (m_message)
        m_message->Send();
    m_message.reset();
}

void ViewBinder::BindTypeName(const char* typeName)
{
    BindPropertyName(TypeNameProperty);
    Bind(typeName);
}

void ViewBinder::BindPropertyName(const char* name)
{
    if (!m_containers.empty())
        ++m_containers.back().members;
    Put(Blob::WriteCString, name);
}

void ViewBinder::BeginContainer(Blob::Tag tag, std::optional<size_t> count)
{
    if (!IsWriting())
        return;
    m_containers.push_back({Blob::SequenceWriter(&m_message->GetBuffer()), !count});
    Blob::SequenceWriter& writer = m_containers.back().writer;
    // Tests whether a count was given, not its value, so an array of 0 still writes its count.
    count ? writer.Begin(tag, *count) : writer.BeginUnknownCount(tag);
}

// Ignores a call of the wrong kind: EndArray does nothing while an object begun by BeginObject is
// innermost.
void ViewBinder::EndContainer(bool countsMembers)
{
    if (!IsWriting() || m_containers.empty() || m_containers.back().countsMembers != countsMembers)
        return;
    Container& container = m_containers.back();
    // A type name and two properties make 3, as the type name counts like a property.
    if (countsMembers)
        container.writer.SetCount(container.members);
    container.writer.End();
    m_containers.pop_back();
}

} // namespace Nerovast::UI
