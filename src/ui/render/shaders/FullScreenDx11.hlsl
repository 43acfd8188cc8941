// The Direct3D 11 counterpart of FullScreen.asm.
cbuffer Options : register(b0)
{
    float4 Dimensions; // Width and height of the picture, then of the target.
};

Texture2D txDiffuse : register(t0);
SamplerState texSampler : register(s0);

void FullscreenVs11(float4 position : POSITION, float2 uv : TEXCOORD0,
                    out float4 outPosition : SV_POSITION, out float2 outUv : TEXCOORD0)
{
#ifdef NO_FILTERING
    // Unscaled, in the top left corner of a larger target.
    float2 scale = Dimensions.xy / Dimensions.zw;
    position.xy = scale * position.xy + float2(scale.x - 1.0, 1.0 - scale.y);
#endif
    outPosition = position;
    outUv = uv;
}

float4 FullscreenPs11(float4 position : SV_POSITION, float2 uv : TEXCOORD0) : SV_TARGET
{
    return txDiffuse.Sample(texSampler, uv);
}
