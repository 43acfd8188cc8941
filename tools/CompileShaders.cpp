// Compiles the renderer's shaders into the .inc files beside them, so the library needs no compiler.
// Usage: CompileShaders FOLDER [--check]. With --check it writes nothing, and fails on a stale file.
#include <d3dcompiler.h>
#include <wrl/client.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>
#include <vector>

namespace
{

using Microsoft::WRL::ComPtr;

struct Shader
{
    std::string name;
    std::string source;
    std::string profile;
    const char* define = nullptr;
};

const Shader Shaders[] = {
    {"GetAlphaPs", "GetAlpha.asm", "ps_2_0"},
    {"ClickThroughPs", "ClickThrough.asm", "ps_2_0"},
    {"FullScreenVs", "FullScreen.asm", "vs_2_0"},
    {"FullScreenVs", "FullScreen.asm", "vs_2_0", "NO_FILTERING"},
    {"FullScreenPs", "FullScreen.asm", "ps_2_0"},
    {"FullScreenPs", "FullScreen.asm", "ps_2_0", "CORRECT_GAMMA"},
    {"FullscreenVs11", "FullScreenDx11.hlsl", "vs_4_0"},
    {"FullscreenVs11", "FullScreenDx11.hlsl", "vs_4_0", "NO_FILTERING"},
    {"FullscreenPs11", "FullScreenDx11.hlsl", "ps_4_0"},
};

std::string Load(const std::filesystem::path& path)
{
    std::ostringstream text;
    text << std::ifstream(path).rdbuf();
    return text.str();
}

ComPtr<ID3DBlob> Compile(const Shader& shader, const std::string& text)
{
    // No header declares the assembler.
    using Assemble = HRESULT WINAPI(const void*, SIZE_T, const char*, const D3D_SHADER_MACRO*, ID3DInclude*,
                                    UINT, ID3DBlob**, ID3DBlob**);
    auto* assemble = reinterpret_cast<Assemble*>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(D3DCOMPILER_DLL_W), "D3DAssemble")));

    std::vector<D3D_SHADER_MACRO> macros;
    if (shader.profile.starts_with("vs"))
        macros.push_back({"VERTEX_SHADER", ""});
    if (shader.define)
        macros.push_back({shader.define, ""});
    macros.push_back({});

    ComPtr<ID3DBlob> code, errors;
    if (shader.source.ends_with(".asm"))
        assemble(text.data(), text.size(), shader.source.c_str(), macros.data(), nullptr, 0, &code, &errors);
    else
        D3DCompile(text.data(), text.size(), shader.source.c_str(), macros.data(), nullptr,
                   shader.name.c_str(), shader.profile.c_str(), 0, 0, &code, &errors);
    if (errors)
        std::fwrite(errors->GetBufferPointer(), 1, errors->GetBufferSize(), stderr);
    return code;
}

std::string Format(const Shader& shader, ID3DBlob& code)
{
    std::string text = "// Compiled from " + shader.source + " by scripts/shaders.sh. Do not edit.";
    int column = 0;
    for (const uint32_t word :
         std::span(static_cast<uint32_t*>(code.GetBufferPointer()), code.GetBufferSize() / 4))
    {
        char digits[16];
        std::snprintf(digits, sizeof(digits), "%c0x%08X,", column++ % 8 == 0 ? '\n' : ' ', word);
        text += digits;
    }
    return text + '\n';
}

} // namespace

int main(int count, char** arguments)
{
    const std::filesystem::path folder = count > 1 ? arguments[1] : ".";
    const bool checkOnly = count > 2;

    for (const Shader& shader : Shaders)
    {
        const std::string output =
            shader.name + (shader.define ? std::string(".") + shader.define : "") + ".inc";
        const ComPtr<ID3DBlob> code = Compile(shader, Load(folder / shader.source));
        const std::string text = code ? Format(shader, *code.Get()) : "";
        if (code && !checkOnly)
            std::ofstream(folder / output, std::ios::binary) << text;
        if (!code || Load(folder / output) != text)
        {
            std::fprintf(stderr, "%s does not match %s\n", output.c_str(), shader.source.c_str());
            return 1;
        }
    }
}
