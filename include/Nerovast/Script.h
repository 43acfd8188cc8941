// Calls and events between a page's script and the game.
//
// Results and events are written straight into the message that carries them. From a Begin to its End the
// game must therefore send nothing else through that context; if it does, the open one is lost and logged.
#pragma once

#include <Nerovast/Compiler.h>

#include <cstddef>

namespace Nerovast::UI
{

class Array;
class Binder;
class View;

/// A handler's way to its arguments and to the page, valid during IEventHandler::Invoke(). A call is answered
/// then or never.
class ArgumentsBinder
{
protected:
    virtual ~ArgumentsBinder() = default;

public:
    /// The binder, with that argument pending.
    virtual Binder* GetArgument(int index) = 0;

    /// The binder for the one value of the result. Null when nobody waits for one, or there are errors.
    /// Each answer goes out as one: two results, or a result and SendVoidResult() one after the other, give
    /// the page two.
    virtual Binder* BeginResult() = 0;
    virtual void EndResult() = 0;

    /// Tells the page that the call is done, and has no result; also when there are errors.
    virtual void SendVoidResult() = 0;

    /// Whether an argument did not convert, or View::SetScriptError() was called.
    virtual bool HasErrors() const = 0;
    virtual const Array* GetArguments() const = 0;
};

/// Handles a script call or event. While it runs it may register and unregister handlers, itself included,
/// and may destroy its view: it is deleted only after it has returned.
///
/// What Invoke() raises goes on to ProcessMessages(). The page gets the errors so far, under the call's id,
/// and no result unless one was sent before the raise: a result begun and not ended is dropped. The event's
/// handlers after it do not run.
class NEROVAST_API IEventHandler
{
public:
    virtual ~IEventHandler();

    virtual void Invoke(ArgumentsBinder* arguments) = 0;

    /// What View::RemoveAllHandlersOf() compares.
    virtual void* GetTarget() = 0;

    /// These use the library's allocator, and yield null when that has no memory.
    static void* operator new(size_t size) noexcept;
    static void* operator new[](size_t size) noexcept;
    static void operator delete(void* pointer);
    static void operator delete[](void* pointer);
};

/// Triggers a script event: begin it, bind exactly `argumentCount` values, end it.
class ScriptEventWriter
{
public:
    virtual void BeginEvent(const char* name, size_t argumentCount) = 0;

    /// Null when the view is gone.
    virtual Binder* GetBinder() = 0;
    virtual void EndEvent() = 0;

protected:
    ~ScriptEventWriter() = default;
};

/// Aims the one writer of the process at `view`. End the event before calling this again.
extern "C" NEROVAST_API ScriptEventWriter* GetScriptEventWriter(View* view);

} // namespace Nerovast::UI
