// Spreads a frame's alpha over all channels, so that a one-channel target receives it.
// s0: PointSampler
ps_2_0
dcl t0.xy
dcl_2d s0

texld r0, t0, s0
mov r0, r0.w
mov oC0, r0
