#pragma once

#include "Binding/JStoNativeBinder.h"
#include "Libraries/IPC/RPC.h"

namespace Nerovast::UI
{

/// The binder of one view. It adds the writing half: script events, written in place into the send node.
/// A write while no event is open, or after another message has displaced it, does nothing.
class ViewBinder final : public JStoNativeBinder
{
public:
    ViewBinder(uint32_t viewId, IPC::RPC& rpc) : m_rpc(&rpc), m_viewId(viewId) {}
    ~ViewBinder() override { Close(); }

    /// The view is gone: deletes the handlers and sends nothing more. One that is running can still finish.
    void Close();

    // As in the registry, and the page is told which of its events have handlers.
    void RegisterEventHandler(const char* name, std::unique_ptr<IEventHandler> handler);
    void UnregisterEventHandler(const IEventHandler* handler);
    void RemoveAllHandlersOf(const void* target);

    void BeginEvent(const char* name, size_t argumentCount) override;
    void EndEvent() override;
    void AbandonEvent() override
    {
        m_containers.clear();
        m_message.reset();
    }

    void Bind(const wchar_t* text) override { text ? Put(Blob::WriteWideCString, text) : BindNull(); }
    void Bind(const char* text) override { text ? Put(Blob::WriteCString, text) : BindNull(); }
    void Bind(double value) override { Put(Blob::WriteNumber, value); }
    void Bind(float value) override { Put(Blob::WriteFloat, value); }
    void Bind(unsigned char value) override { Put(Blob::WriteUByte, value); }
    void Bind(signed char value) override { Put(Blob::WriteByte, value); }
    void Bind(unsigned int value) override { Put(Blob::WriteUInteger, value); }
    void Bind(int value) override { Put(Blob::WriteInteger, value); }
    void Bind(bool value) override { Put(Blob::WriteBoolean, value); }
    void BindNull() override { Put(Blob::WriteNull); }

    void BindTypeName(const char* typeName) override;
    void BindPropertyName(const char* name) override;

    void BeginArray(size_t count) override { BeginContainer(Blob::Tag::Array, count); }
    void EndArray() override { EndContainer(false); }
    void BeginMap(size_t count) override { BeginContainer(Blob::Tag::Object, count); }
    void EndMap() override { EndContainer(false); }
    void BeginObject() override { BeginContainer(Blob::Tag::Object, std::nullopt); }
    void EndObject() override { EndContainer(true); }

private:
    struct Container
    {
        Blob::SequenceWriter writer;
        bool countsMembers;
        uint64_t members = 0;
    };

    bool IsWriting() const { return m_message && m_message->IsOpen(); }

    template <class Writer, class... Values>
    void Put(Writer write, Values... value)
    {
        if (IsWriting())
            write(value..., m_message->GetBuffer());
    }

    void BeginContainer(Blob::Tag tag, std::optional<size_t> count);
    void EndContainer(bool countsMembers);

    template <class Names>
    void Announce(const char* change, const Names& names);

    IPC::RPC* m_rpc; ///< Null once closed.
    const uint32_t m_viewId;
    std::optional<IPC::RPCMessage> m_message;
    Vector<Container> m_containers;
};

} // namespace Nerovast::UI
