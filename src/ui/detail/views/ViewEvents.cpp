// The host's messages about one view. Most go straight on to its listener.
#include "ui/detail/ContextImpl.h"
#include "ui/detail/Lists.h"

#include <Nerovast/Resources.h>

namespace Nerovast::UI
{
namespace
{

/// How a listener's parameter is held between the message and the call, and how it is then passed.
template <class Parameter>
using Held = std::conditional_t<std::is_same_v<Parameter, const wchar_t*>, WString, Parameter>;

const wchar_t* Pass(const WString& text) { return text.c_str(); }
// Together the two overloads cover wide text and integral types. A listener operation with another
// kind of parameter needs its own overload before Forward() can serve it.
auto Pass(std::integral auto number) { return number; }

/// The start of the messages about loads and bindings.
struct PageEvent
{
    // Reads the three fields in the order in which the message holds them. A handler must build
    // this before it reads the rest of its message.
    explicit PageEvent(MessageReader& in) { in.Into(number, url, flag); }

    int32_t number = -1;
    WString url;
    bool flag = false;
};

// Asks whether the view is live, not whether the holder is empty. When it is not, the complaint is
// reported and the result of that report is the answer.
bool HasListener(const ActiveParamsDx9& view, const char* complaint = "ViewListener is undefined")
{
    return view.IsLive() || ReportAssertion(complaint, view.id);
}

} // namespace

ServedView ContextImpl::FindAddresseeInTable(uint32_t viewId)
{
    const auto entry = m_views.find(viewId);
    if (entry == m_views.end())
    {
        ReportAssertion("Dispatching a message to a non-active view ", viewId, " at ", "ContextImpl", " : ",
                        __LINE__);
        return ServedView();
    }
    // Remembers the address of the table's entry, not a reference of its own. Map nodes stay in
    // place while others come and go, so it is good until this very entry is removed.
    m_lastAddressee = {viewId, &entry->second};
    return ServedView(m_serving, entry->second);
}

/// For a message whose arguments are exactly the parameters of one listener operation.
template <class... Parameters>
void ContextImpl::Forward(MessageReader& in, void (ViewListener::*notify)(Parameters...))
{
    // The parameter types come from the operation's signature. For one that takes (int32_t, const
    // wchar_t*), the message is read as an int32_t and a WString, and the call gets the number and
    // the text's c_str().
    if (const ServedView view = FindAddressee(in); view && HasListener(*view))
    {
        // The values live in a temporary tuple that lasts until the end of this statement, so the
        // text pointers are good during the call and no longer.
        std::apply([&](const auto&... values) { (*view->listener.*notify)(Pass(values)...); },
                   in.ReadAll<Held<Parameters>...>());
    }
}

// For the forwarded messages the listener's signature is also the message's layout: changing a
// parameter there changes what is read here, and the host must send the same.
void ContextImpl::OnHostMessage19(MessageReader& in) { Forward(in, &ViewListener::OnHostMessage19); }
void ContextImpl::OnHostMessage20(MessageReader& in) { Forward(in, &ViewListener::OnHostMessage20); }
void ContextImpl::OnHostMessage22(MessageReader& in) { Forward(in, &ViewListener::OnHostMessage22); }
void ContextImpl::OnHostMessage48(MessageReader& in) { Forward(in, &ViewListener::OnHostMessage48); }
void ContextImpl::OnHostMessage50(MessageReader& in) { Forward(in, &ViewListener::OnHostMessage50); }
void ContextImpl::OnHostMessage76(MessageReader& in) { Forward(in, &ViewListener::OnHostMessage76); }
void ContextImpl::OnHostMessage77(MessageReader& in) { Forward(in, &ViewListener::OnHostMessage77); }
void ContextImpl::OnHostMessage78(MessageReader& in) { Forward(in, &ViewListener::OnHostMessage78); }
void ContextImpl::OnHostMessage83(MessageReader& in) { Forward(in, &ViewListener::OnHostMessage83); }
void ContextImpl::OnHostMessage84(MessageReader& in) { Forward(in, &ViewListener::OnHostMessage84); }
void ContextImpl::OnHostMessage85(MessageReader& in) { Forward(in, &ViewListener::OnHostMessage85); }
void ContextImpl::OnHostMessage86(MessageReader& in) { Forward(in, &ViewListener::OnHostMessage86); }

void ContextImpl::OnHostMessage24(MessageReader& in)
{
    if (const ServedView view = FindAddressee(in))
    {
        const auto [first, text1, text2, second] = in.ReadAll<int32_t, WString, WString, int32_t>();
        // Added as unsigned, where overflow is defined: -1 becomes 0, and the largest int32_t
        // wraps to the smallest.
        const auto successor = static_cast<int32_t>(static_cast<uint32_t>(first) + 1);
        view->listener->OnHostMessage24(successor, text1.c_str(), text2.c_str(), second);
    }
}

void ContextImpl::OnLoadFinished(MessageReader& in)
{
    const ServedView view = FindAddressee(in);
    if (!view)
        return;

    const PageEvent load(in);
    const auto [status, names, values] = in.ReadAll<int32_t, Vector<String>, Vector<String>>();
    NEROVAST_LOG(Debug, "Finished loding view ", view->id, " on path ", load.url);
    // The paths change before the listener is called, so a listener that asks for them during the
    // call already gets the new state.
    view->loadedPath = load.url;
    view->failedPath.clear();

    Vector<HTTPHeader> headers;
    // The names decide how many headers there are. With three names and two values, the third
    // header gets an empty value; values beyond the last name are ignored.
    for (size_t i = 0; i < names.size(); ++i)
        headers.emplace_back(names[i].c_str(), i < values.size() ? values[i].c_str() : "");
    view->listener->OnLoadFinished(load.number, load.url.c_str(), load.flag, status, DataOrNull(headers),
                                   CountOf(headers));
}

void ContextImpl::OnLoadFailed(MessageReader& in)
{
    if (const ServedView view = FindAddressee(in))
    {
        const PageEvent load(in);
        const auto error = in.Read<String>();
        NEROVAST_LOG(Debug, "Failed loading view ", view->id, " on path ", load.url);
        // Only the failed path changes. The loaded path still names the page that last finished
        // loading.
        view->failedPath = load.url;
        view->listener->OnLoadFailed(load.number, load.url.c_str(), load.flag, error.c_str());
    }
}

void ContextImpl::OnPathChanged(MessageReader& in)
{
    if (const ServedView view = FindAddressee(in))
    {
        const auto path = in.Read<WString>();
        view->currentPath = path;
        // Passes the local copy, not the view's string: the listener may call LoadPath(), which
        // replaces that string while the listener still holds the pointer.
        view->listener->OnPathChanged(path.c_str());
    }
}

void ContextImpl::OnViewError(MessageReader& in)
{
    if (const ServedView view = FindAddressee(in))
    {
        const auto [code, text] = in.ReadAll<int32_t, String>();
        view->listener->OnError({code, text.c_str()});
    }
}

// The message brings nothing but its addressee, so the error's code and text are made up here. The
// view itself is not removed.
void ContextImpl::OnViewTerminated(MessageReader& in)
{
    if (const ServedView view = FindAddressee(in))
    {
        NEROVAST_LOG(Warning, "View ", view->id, " terminated in an abnormal fashion!");
        view->listener->OnError({ErrorInfo::ViewTerminated, "View was terminated in an abnormal fashion."});
    }
}

void ContextImpl::OnBindingsReady(MessageReader& in)
{
    if (const ServedView view = FindAddressee(in))
    {
        // The page waits for its answer whatever the game did with its turn, raising included.
        const PageEvent page(in);
        GameCalls game;
        game.Make([&] { view->listener->OnBindingsReady(page.number, page.url.c_str(), page.flag); });
        // The listener may have destroyed the view during its call, so this is asked again before
        // the binder is used.
        if (view->IsLive())
            view->binder.OnBindingsReady();
        game.Raise();
    }
}

void ContextImpl::OnBindingsCleared(MessageReader& in)
{
    if (const ServedView view = FindAddressee(in))
    {
        // Deleting the handlers runs their destructors, which are the game's.
        const PageEvent page(in);
        // The binder goes first here, the reverse of OnBindingsReady(), so the listener hears of
        // it once the handlers have been dealt with. What runs in between may destroy the view,
        // hence the check that follows.
        view->binder.OnBindingsCleared(page.flag);
        if (view->IsLive())
            view->listener->OnBindingsCleared(page.number, page.url.c_str(), page.flag);
    }
}

void ContextImpl::OnScriptCall(MessageReader& in) { DispatchScriptMessage(in, true); }

void ContextImpl::OnScriptEvent(MessageReader& in) { DispatchScriptMessage(in, false); }

// Serves calls and events alike. The payload holds the name, then a call number for calls alone,
// then the arguments. The binder gets the first chance at the message, and the listener hears only
// of what the binder did not handle.
void ContextImpl::DispatchScriptMessage(MessageReader& in, bool isCall)
{
    const ServedView view = FindAddressee(in);
    if (!view)
        return;

    // The payload is a String whose bytes are further values.
    const auto payload = in.Read<std::string_view>();
    MessageReader script({reinterpret_cast<const uint8_t*>(payload.data()), payload.size()});
    const auto name = script.Read<std::string_view>();
    // An event carries no number. Reading one would eat into its arguments.
    const uint32_t callId = isCall ? script.Read<uint32_t>() : 0;
    // Declared before both dispatches and ended after them, so the same arguments serve the binder
    // and, failing that, the listener.
    const LentArguments lent(view->binder.GetArgumentTable(), script.Peek().GetSequence());
    const Array& arguments = lent.Get();

    NEROVAST_LOG(Trace, isCall ? "Received call for view " : "Received trigger for view ", view->id,
                 isCall ? " function " : " event ", name);
    const bool handled = isCall ? view->binder.DispatchCall(name, &arguments, callId)
                                : view->binder.DispatchEvent(name, &arguments);
    // A handler may have ended the view, so the listener is checked only now. The name is copied
    // into a String because a string_view need not end in a null character.
    if (!handled && HasListener(*view))
        view->listener->OnUnhandledScriptMessage(String(name).c_str(), &arguments);
}

void ContextImpl::OnBrowserViewMessage(MessageReader& in)
{
    const ServedView view = FindAddressee(in);
    if (!view)
        return;

    const auto [firstTexts, secondTexts] = in.ReadAll<Vector<WString>, Vector<WString>>();
    auto first = PointAt(firstTexts), second = PointAt(secondTexts);
    // The downcast below does not check the type at run time, so this test has to come before it.
    if (view->listener->GetListenerType() != ListenerType::Browser)
        ReportAssertion("The registered listener is not a browser view listener on view ", view->id);
    else if (HasListener(*view, "BrowserViewListener is undefined"))
    {
        static_cast<BrowserViewListener&>(*view->listener)
            .OnBrowserViewMessage(DataOrNull(first), CountOf(first), DataOrNull(second), CountOf(second));
    }
}

void ContextImpl::OnSurfaceUpdate(MessageReader& in)
{
    // Taken before the view is looked up and held to the end, as in OnSurfaceRelease(), so that
    // updates and releases of child surfaces cannot overlap.
    const ScopedLock lock(m_lock);
    if (const ServedView view = FindAddressee(in))
    {
        const auto [id, x, y, width, height] = in.ReadAll<uint32_t, uint32_t, uint32_t, uint32_t, uint32_t>();
        // The first update for an id creates its entry, and later ones change it in place. The
        // text follows the five numbers in the message, so it is read after them.
        view->childSurfaces[id].Update(x, y, width, height, in.Read<String>());
    }
}

void ContextImpl::OnSurfaceRelease(MessageReader& in)
{
    const ScopedLock lock(m_lock);
    // Erasing an id that has no entry does nothing, so a release without an earlier update is
    // harmless.
    if (const ServedView view = FindAddressee(in))
        view->childSurfaces.erase(in.Read<uint32_t>());
}

} // namespace Nerovast::UI
