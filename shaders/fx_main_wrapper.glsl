
// Main wrapper: sets up the coordinates, lets the effect ride the body with
// inertia, runs the effect, then the studio 3D look, the motion reveal and
// the brand overlay, each compiled in by its define. The lean form of the
// program (FX_LEAN defined) leaves the 3D look and the motion reveal out: the
// engine draws with it only on frames where both are off.
#if FX_GENERIC_INERTIA
// The smoothed spring displacement (rg), over the picture 0..1.
uniform sampler2D fxInertiaField;
#endif
void main()
{
    vec2 uv0 = i_uv / maxUV;
    fxUV = i_uv;
    fxUV0 = i_uv;
#if FX_GENERIC_INERTIA
    {
        // The spring displacement, low-passed over the body by the engine
        // (a Gaussian at a quarter of the field's resolution) so the body
        // moves as one piece.
        vec2 Dm = texture( fxInertiaField, uv0 ).rg;
        float dl = length( Dm );
        if ( dl > 0.02 ) Dm *= 0.02 / dl;
        // Dead zone: a body at rest shows no micro-jitter.
        Dm *= smoothstep( 0.0015, 0.005, dl );
        fxUV = i_uv - Dm * Inertia * maxUV;
    }
#endif
    fxMainQel();
#if FX_MAKE_3D && !defined( FX_LEAN )
    if ( Studio_3D > 0.001 )
        fragColor = make3DPM( fragColor, uv0, 0.9 * Studio_3D, 0.6 * Studio_3D, 0.7 * Studio_3D );
#endif
#if FX_MOTION_REVEAL && !defined( FX_LEAN )
    if ( Motion_Mode > 0.5 && Motion > 0.001 )
    {
        // Only the parts that move show the effect; the rest shows the input.
        float mv = smoothstep( 0.02, 0.5, texture( revealField, i_uv ).r );
        fragColor = mix( srcPM( uv0 ), fragColor, mix( 1.0, mv, Motion ) );
    }
#endif
#if FX_BRAND
    fragColor = brandScreen( fragColor, uv0 );
#endif
}
