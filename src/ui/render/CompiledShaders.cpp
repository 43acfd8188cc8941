/*
 * Holds the table of shader bytecode built into the library and turns its records into Direct3D 9
 * shader objects. A lookup takes a name and a set of defines, and the record it finds supplies the
 * bytecode for the device call. The resulting DxShader keeps a reference to that record, so
 * parameter names can later be resolved to registers without asking the device. The records have
 * static storage, so spans and references into them stay valid while the library is loaded.
 */
#include "ui/render/CompiledShaders.h"

#include "Libraries/Foundation/Logger.h"

#include <algorithm>

namespace Nerovast::UI
{
namespace
{

using enum CompiledShader::Kind;
using Define = CompiledShader::Define;
using Parameter = CompiledShader::Parameter;

constexpr DWORD GetAlphaPs[] = {
#include "ui/render/shaders/GetAlphaPs.inc"
};
constexpr DWORD ClickThroughPs[] = {
#include "ui/render/shaders/ClickThroughPs.inc"
};
constexpr DWORD FullScreenVs[] = {
#include "ui/render/shaders/FullScreenVs.inc"
};
constexpr DWORD FullScreenVsNoFiltering[] = {
#include "ui/render/shaders/FullScreenVs.NO_FILTERING.inc"
};
constexpr DWORD FullScreenPs[] = {
#include "ui/render/shaders/FullScreenPs.inc"
};
constexpr DWORD FullScreenPsCorrectGamma[] = {
#include "ui/render/shaders/FullScreenPs.CORRECT_GAMMA.inc"
};
constexpr DWORD FullscreenVs11[] = {
#include "ui/render/shaders/FullscreenVs11.inc"
};
constexpr DWORD FullscreenVs11NoFiltering[] = {
#include "ui/render/shaders/FullscreenVs11.NO_FILTERING.inc"
};
constexpr DWORD FullscreenPs11[] = {
#include "ui/render/shaders/FullscreenPs11.inc"
};

constexpr Define NoFiltering[] = {{"NO_FILTERING", ""}};
constexpr Define CorrectGamma[] = {{"CORRECT_GAMMA", ""}};

constexpr Parameter GetAlphaParameters[] = {{"PointSampler", 0}};
// The two zeros do not clash: Direct3D 9 numbers constant registers and sampler registers
// separately.
constexpr Parameter ClickThroughParameters[] = {{"ClickThroughThreshold", 0}, {"PointSampler", 0}};
constexpr Parameter SizeParameters[] = {{"Height", 1}, {"Width", 0}};
constexpr Parameter CameraParameters[] = {{"CamHeight", 3}, {"CamWidth", 2}, {"Height", 1}, {"Width", 0}};
constexpr Parameter TextureParameters[] = {{"TextureSampler", 0}};

// A constant, so it is complete before any code of the library runs.
constexpr CompiledShader Records[] = {
    {Pixel9, "GetAlphaPs", "GetAlpha", {}, GetAlphaParameters, GetAlphaPs},
    {Pixel9, "ClickThroughPs", "ClickThrough", {}, ClickThroughParameters, ClickThroughPs},
    {Vertex9, "FullScreenVs", "FullScreen", {}, SizeParameters, FullScreenVs},
    {Vertex9, "FullScreenVs", "FullScreen", NoFiltering, CameraParameters, FullScreenVsNoFiltering},
    {Pixel9, "FullScreenPs", "FullScreen", {}, TextureParameters, FullScreenPs},
    {Pixel9, "FullScreenPs", "FullScreen", CorrectGamma, TextureParameters, FullScreenPsCorrectGamma},
    {Vertex11, "FullscreenVs11", "FullScreenDx11", {}, {}, FullscreenVs11},
    {Vertex11, "FullscreenVs11", "FullScreenDx11", NoFiltering, {}, FullscreenVs11NoFiltering},
    {Pixel11, "FullscreenPs11", "FullScreenDx11", {}, {}, FullscreenPs11},
};

// Shared by CreateVertex and CreatePixel. The member pointer selects the device method, and the
// shader interface is deduced from it.
template <class Shader>
Owned<DxShader> Create(IDirect3DDevice9* device, HRESULT (IDirect3DDevice9::*create)(const DWORD*, Shader**),
                       const char* failure, std::string_view name, ShaderDefines defines)
{
    const CompiledShader* record = CompiledShaderRegistry::Find(name, defines);
    if (!record)
    {
        NEROVAST_LOG(Warning, "Unable to find compiled shader or defines do not match: ", name);
        return nullptr;
    }

    ComPtr<Shader> shader;
    // The device call takes no length: it reads the bytecode up to the end token within it.
    if (const HRESULT result = (device->*create)(record->bytecode.data(), &shader); FAILED(result))
    {
        NEROVAST_LOG(Error, failure, "HRESULT Error: ", result);
        NEROVAST_LOG(Warning, "Unable to create shader from compiled bytecode: ", name);
        return nullptr;
    }
    // The DxShader takes a reference of its own before the local one is dropped on return.
    return TryMake<DxShader>(NEROVAST_TAG("DxShader"), shader.Get(), *record);
}

} // namespace

std::span<const CompiledShader> CompiledShaderRegistry::Get() { return Records; }

const CompiledShader* CompiledShaderRegistry::Find(std::string_view name, ShaderDefines defines)
{
    for (const CompiledShader& record : Get())
    {
        // The order of the defines does not matter, but their number does. "FullScreenVs" without
        // defines finds the record with an empty list and not the NO_FILTERING one, because the
        // lengths 0 and 1 differ.
        if (record.name == name && std::ranges::is_permutation(record.defines, defines))
            return &record;
    }
    return nullptr;
}

// The name has to belong to a Vertex9 record: the lookup compares name and defines, and does not
// consider the kind.
Owned<DxShader> DxShader::CreateVertex(IDirect3DDevice9* device, std::string_view name, ShaderDefines defines)
{
    return Create(device, &IDirect3DDevice9::CreateVertexShader, "Could not create vertex shader. ", name,
                  defines);
}

Owned<DxShader> DxShader::CreatePixel(IDirect3DDevice9* device, std::string_view name, ShaderDefines defines)
{
    return Create(device, &IDirect3DDevice9::CreatePixelShader, "Could not create pixel shader. ", name,
                  defines);
}

uint32_t DxShader::GetParameterRegister(std::string_view name) const
{
    // For "FullScreenVs" without defines, "Height" gives 1 and "Width" gives 0. A name that the
    // record does not list gives NoRegister.
    const auto parameter = std::ranges::find(m_record.parameters, name, &Parameter::name);
    return parameter != m_record.parameters.end() ? parameter->registerIndex : NoRegister;
}

} // namespace Nerovast::UI
