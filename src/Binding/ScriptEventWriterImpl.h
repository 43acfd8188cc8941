#pragma once

#include "Binding/JStoNativeBinder.h"

namespace Nerovast::UI
{

/// The one writer of the process. It forwards to the binder that it was last aimed at, if any.
class ScriptEventWriterImpl final : public ScriptEventWriter
{
public:
    static ScriptEventWriterImpl& Get()
    {
        static constinit ScriptEventWriterImpl writer;
        return writer;
    }

    void AimAt(JStoNativeBinder* binder) { m_binder = binder; }

    /// The game may destroy the view while it still holds the writer.
    void Forget(const JStoNativeBinder* binder)
    {
        if (m_binder == binder)
            m_binder = nullptr;
    }

    void BeginEvent(const char* name, size_t argumentCount) override
    {
        if (m_binder)
            m_binder->BeginEvent(name, argumentCount);
    }

    Binder* GetBinder() override { return m_binder; }

    void EndEvent() override
    {
        if (m_binder)
            m_binder->EndEvent();
    }

private:
    JStoNativeBinder* m_binder = nullptr;
};

} // namespace Nerovast::UI
