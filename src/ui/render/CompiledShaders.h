#pragma once

#include "ui/state/Surfaces.h"

#include <span>
#include <string_view>

namespace Nerovast::UI
{

struct CompiledShader
{
    enum class Kind : uint32_t
    {
        Vertex9 = 0,
        Pixel9 = 1,
        Vertex11 = 2,
        Pixel11 = 3,
    };

    struct Define
    {
        std::string_view name;
        std::string_view value;

        bool operator==(const Define&) const = default;
    };

    struct Parameter
    {
        std::string_view name;
        uint32_t registerIndex;
    };

    Kind kind;
    std::string_view name;
    std::string_view file;
    std::span<const Define> defines;
    std::span<const Parameter> parameters;
    std::span<const DWORD> bytecode;
};

using ShaderDefines = std::span<const CompiledShader::Define>;

/// The shaders that are compiled into the library.
struct CompiledShaderRegistry
{
    static std::span<const CompiledShader> Get();

    /// The first record with that name and exactly those defines, or null.
    static const CompiledShader* Find(std::string_view name, ShaderDefines defines = {});
};

/// A record made into a shader on one device.
class DxShader
{
public:
    static constexpr uint32_t NoRegister = 0xFFFFFFFF;

    /// Both log their failure and return nothing.
    static Owned<DxShader> CreateVertex(IDirect3DDevice9* device, std::string_view name,
                                        ShaderDefines defines = {});
    static Owned<DxShader> CreatePixel(IDirect3DDevice9* device, std::string_view name,
                                       ShaderDefines defines = {});

    DxShader(IUnknown* shader, const CompiledShader& record) : m_shader(shader), m_record(record) {}

    IDirect3DVertexShader9* AsVertexShader() const
    {
        return static_cast<IDirect3DVertexShader9*>(m_shader.Get());
    }
    IDirect3DPixelShader9* AsPixelShader() const
    {
        return static_cast<IDirect3DPixelShader9*>(m_shader.Get());
    }
    uint32_t GetParameterRegister(std::string_view name) const;

private:
    ComPtr<IUnknown> m_shader;
    const CompiledShader& m_record;
};

} // namespace Nerovast::UI
