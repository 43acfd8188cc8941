#pragma once

#include "Libraries/Foundation/Kernel.h"
#include "Libraries/Foundation/Logger.h"
#include "Protocol/Records.h"

#include <Nerovast/ViewListener.h>

#include <exception>

namespace Nerovast::UI
{

using Protocol::SurfacePair;

/// Surface handles are kept in 32 bits, and widened with sign when they go out again, as Windows does.
constexpr SurfaceHandle Widen(uint32_t surface)
{
    return static_cast<SurfaceHandle>(static_cast<int32_t>(surface));
}

inline HANDLE ToHandle(uint32_t surface) { return reinterpret_cast<HANDLE>(Widen(surface)); }

inline constexpr uint64_t BytesPerPixel = 4;

/// Saturates, so that a size beyond counting fails wherever memory is asked for.
constexpr uint64_t GetImageSize(uint32_t width, uint32_t height)
{
    const uint64_t pixels = uint64_t{width} * height;
    return std::min(pixels, INT64_MAX / BytesPerPixel) * BytesPerPixel;
}

/// What a view was created with. Its size, surfaces, threshold and frame rate can change afterwards.
struct ViewParams : Protocol::ViewRecord
{
    uint32_t GetSurfaceCount() const { return options.IsOnDemand || options.ForceSoftwareRendering ? 1 : 2; }
    uint64_t GetFrameSize() const { return GetImageSize(options.Width, options.Height); }
};

/// Calls into the game that must all be made, whatever one of them raises: a surface or a listener that the
/// game is not given back is lost to it. What the game raised first goes on with Raise(), once the library
/// has finished its own work, and never from a destructor.
class GameCalls
{
public:
    template <class Call>
    void Make(Call&& call) noexcept
    {
        try
        {
            call();
        }
        catch (...)
        {
            if (!m_firstRaise)
                m_firstRaise = std::current_exception();
        }
    }

    bool HasRaised() const { return m_firstRaise != nullptr; }

    void Raise()
    {
        if (m_firstRaise)
            std::rethrow_exception(std::exchange(m_firstRaise, nullptr));
    }

private:
    std::exception_ptr m_firstRaise;
};

/// Asks the game a question that the host waits on, and gives the host its answer however the call ends:
/// `answer` sends what `ask` left behind, and what `ask` raised goes on after that. So that a raise answers
/// as a refusal would, `ask` notes the game's decision only once the game has returned it.
template <class Ask, class Answer>
void AskTheGame(Ask&& ask, Answer&& answer)
{
    GameCalls game;
    game.Make(ask);
    answer();
    game.Raise();
}

/// The game may raise in Release(), so no destructor calls it: each owner hands its listener on, or lets it
/// go with ReleaseListener(). A holder that ends with a listener is a fault of the library's, and only
/// reported.
struct ListenerReleaser
{
    void operator()(ViewListener*) const { ReportAssertion("A view listener was dropped without a Release"); }
};

/// Passed on from record to record as a view comes to life, so the listener is released exactly once.
using ListenerHolder = std::unique_ptr<ViewListener, ListenerReleaser>;

/// Empties the holder before the game hears of it, so that whatever the game does there, it hears it once.
inline void ReleaseListener(ListenerHolder& holder, GameCalls& game)
{
    if (ViewListener* listener = holder.release())
        game.Make([listener] { listener->Release(); });
}

} // namespace Nerovast::UI
