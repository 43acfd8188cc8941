// Draws a texture over the whole target.
#ifdef VERTEX_SHADER

// c0.x: Width    c1.x: Height    c2.x: CamWidth    c3.x: CamHeight
vs_2_0
def c4, -0.5, 0.5, 1, -1
dcl_position v0
dcl_texcoord v1

// Direct3D 9 puts pixel centres on whole coordinates, and texel centres between them.
rcp r0.x, c0.x
rcp r0.y, c1.x
mov r1, v0
mad r1.xy, r0.xyyy, c4, v0

#ifdef NO_FILTERING
// Unscaled, in the top left corner of a larger target.
rcp r0.x, c2.x
rcp r0.y, c3.x
mul r0.x, r0.x, c0.x
mul r0.y, r0.y, c1.x
add r2.xy, r0.xyyy, c4.w
mul r2.xy, r2.xyyy, c4.zwww
mad r1.xy, r0.xyyy, r1, r2.xyyy
#endif

mov oPos, r1
mov oT0.xy, v1

#else

// s0: TextureSampler
ps_2_0
#ifdef CORRECT_GAMMA
def c0, 0.454545, 0, 0, 0
#endif
dcl t0.xy
dcl_2d s0

texld r0, t0, s0
#ifdef CORRECT_GAMMA
log r1.x, r0.x
log r1.y, r0.y
log r1.z, r0.z
mul r1.xyz, r1, c0.x
exp r0.x, r1.x
exp r0.y, r1.y
exp r0.z, r1.z
#endif
mov oC0, r0

#endif
