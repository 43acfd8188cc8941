#pragma once

#include "d3d9/StandIn.h"

#include <wrl/client.h>

#include <cstdint>
#include <vector>

namespace Testing
{

using Microsoft::WRL::ComPtr;
using Pixels = std::vector<uint32_t>;

/// Loads the d3d9.dll that lies beside the tests.
StandIn::Switches& GetSwitches();

/// The game's own device, made on first use. It is no business of the switches' counts.
IDirect3DDevice9& GetGameDevice();

ComPtr<IDirect3DTexture9> CreateSharedTexture(uint32_t width, uint32_t height, HANDLE& handle);
Pixels ReadTexture(IDirect3DTexture9& texture);

} // namespace Testing
