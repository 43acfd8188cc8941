// Survives only where the sampled alpha is above the threshold; an occlusion query counts the survivor.
// s0: PointSampler    c0.x: ClickThroughThreshold
ps_2_0
def c1, 0.001, 0, -1, 0
dcl t0.xy
dcl_2d s0

texld r0, t0, s0
mov r1.x, c1.x
add r1.x, r1.x, c0.x
add r0.x, r0.x, -r1.x

// Through a comparison, because texkill alone would let a NaN pass.
cmp r0, r0.x, c1.y, c1.z
texkill r0
mov r0, c1.y
mov oC0, r0
