// Nerovast UI: web pages inside a game's frames. This header is all that a game includes.
//
// Unless an operation says otherwise:
//  - It is called on the game's thread, the one that calls ViewContext::ProcessMessages(), and the library
//    calls the game back on that thread.
//  - Its pointer arguments are not null, and need only be valid during the call. That holds in both
//    directions: a listener copies what it wants to keep.
//  - `char` text is UTF-8 and `wchar_t` text is UTF-16; both end in a NUL.
//  - The game deletes nothing that it gets from the library. Each object names the operation that ends it.
//  - A failure is a result and a line in the log. The one exception of the library's that can reach the game
//    is std::bad_alloc, after which the library can still be used and shut down.
//  - What a callback raises goes on to the game's call that led to it. Where that call hands surfaces back
//    or releases listeners (destroying a view, shutting down, a refused surface), it first finishes all of
//    that, and then passes on the first exception raised. A question of the host's that the callback was
//    to decide is answered first: a URL request goes back as the call left it, and a download, a
//    certificate or a new view that the call was to grant is refused.
//  - A callback may call the library, and may destroy any view. It cannot pump a context that is being
//    pumped, nor shut down the context that is calling: both are refused, with an error in the log.
//
// Operations and arguments named by a number or by position are defined by the host application. The
// library only carries them.
#pragma once

#include <Nerovast/Allocator.h>
#include <Nerovast/Binder.h>
#include <Nerovast/Error.h>
#include <Nerovast/Factory.h>
#include <Nerovast/Input.h>
#include <Nerovast/Logging.h>
#include <Nerovast/Requests.h>
#include <Nerovast/Resources.h>
#include <Nerovast/Script.h>
#include <Nerovast/Value.h>
#include <Nerovast/View.h>
#include <Nerovast/ViewContext.h>
#include <Nerovast/ViewListener.h>
#include <Nerovast/ViewOptions.h>
