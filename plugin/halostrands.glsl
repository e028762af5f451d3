// ---------------------------------------------------------------- VYRA helpers
// Opens main: position, pixel size and the source sample.
#define SETUP vec2 uv = i_uv / maxUV; vec2 P = toP( uv ); vec2 tx = 1.0 / resolution; vec4 s4 = srcPM( uv ); float a = s4.a; vec3 s = a > 1e-4 ? s4.rgb / a : vec3( 0.0 ); float L = luma( s );

vec3 S( vec2 p ) { return srcRGB( p ); }
float LU( vec2 p ) { return luma( srcRGB( p ) ); }
float tick( float r ) { return floor( time * r ); }
float grain( float amt ) { return ( hash21( gl_FragCoord.xy + fract( time * 13.7 ) * 97.0 ) - 0.5 ) * amt; }

vec3 rgb2hsv( vec3 c )
{
    vec4 K = vec4( 0.0, -1.0 / 3.0, 2.0 / 3.0, -1.0 );
    vec4 p = mix( vec4( c.bg, K.wz ), vec4( c.gb, K.xy ), step( c.b, c.g ) );
    vec4 q = mix( vec4( p.xyw, c.r ), vec4( c.r, p.yzx ), step( p.x, c.r ) );
    float d = q.x - min( q.w, q.y );
    return vec3( abs( q.z + ( q.w - q.y ) / ( 6.0 * d + 1e-10 ) ), d / ( q.x + 1e-10 ), q.x );
}

vec3 hsv2rgb( vec3 c )
{
    vec3 p = abs( fract( c.x + vec3( 0.0, 2.0 / 3.0, 1.0 / 3.0 ) ) * 6.0 - 3.0 );
    return c.z * mix( vec3( 1.0 ), clamp( p - 1.0, 0.0, 1.0 ), c.y );
}

vec3 hueRGB( float h, float sat ) { return hsv2rgb( vec3( fract( h ), sat, 1.0 ) ); }

float contrastF( float v, float c ) { return clamp( ( v - 0.5 ) * ( 1.0 + 2.0 * c ) + 0.5, 0.0, 1.0 ); }

// Sobel gradient magnitude of the source luma, taps r pixels apart.
float edgeMag( vec2 uv, float r )
{
    vec2 o = r / resolution;
    float tl = LU( uv + vec2( -o.x, o.y ) ), tc = LU( uv + vec2( 0.0, o.y ) ), tr = LU( uv + o );
    float ml = LU( uv - vec2( o.x, 0.0 ) ), mr = LU( uv + vec2( o.x, 0.0 ) );
    float bl = LU( uv - o ), bc = LU( uv - vec2( 0.0, o.y ) ), br = LU( uv + vec2( o.x, -o.y ) );
    float gx = ( tr + 2.0 * mr + br ) - ( tl + 2.0 * ml + bl );
    float gy = ( tl + 2.0 * tc + tr ) - ( bl + 2.0 * bc + br );
    return length( vec2( gx, gy ) );
}

// Soft blur: centre plus two rings of eight taps at r and r / 2 pixels.
vec3 blurR( vec2 uv, float r )
{
    vec2 o = r / resolution;
    vec3 acc = S( uv ) * 2.0;
    for( int i = 0; i < 8; i++ )
    {
        float ang = float( i ) * 0.785398 + 0.39;
        vec2 dir = vec2( cos( ang ), sin( ang ) ) * o;
        acc += S( uv + dir );
        acc += S( uv + dir * 0.5 ) * 1.5;
    }
    return acc / 22.0;
}

// Cell noise: distances to the nearest and second nearest jittered point.
vec2 vor( vec2 q )
{
    vec2 ip = floor( q );
    float d1 = 9.0, d2 = 9.0;
    for( int j = -1; j <= 1; j++ )
        for( int i = -1; i <= 1; i++ )
        {
            vec2 c = ip + vec2( float( i ), float( j ) );
            float d = length( c + hash22( c ) - q );
            if( d < d1 ) { d2 = d1; d1 = d; }
            else if( d < d2 ) d2 = d;
        }
    return vec2( d1, d2 );
}

// Final mix with the source, 3D relief and the output guard.
vec4 finish( vec3 col, float alpha, vec2 uv )
{
    vec4 o = srcPM( uv );
    vec3 orig = o.a > 1e-4 ? o.rgb / o.a : vec3( 0.0 );
#ifdef FX_LEAN
    // The lean program draws only while Volume_3D is off, where the relief
    // leaves the colour as it is.
    vec3 c = mix( orig, clamp( col, 0.0, 1.0 ), Mix );
#else
    vec3 c = mix( orig, clamp( vol3D( clamp( col, 0.0, 1.0 ), uv, Volume_3D ), 0.0, 1.0 ), Mix );
#endif
    float aa = mix( o.a, clamp( alpha, 0.0, 1.0 ), Mix );
    return safePM( vec4( c * aa, aa ) );
}
// ---------------------------------------------------------------- end VYRA helpers

// Distance to the person outline in P units, filtered between the texels of
// the engine's outline distance field.
float personDist( vec2 uv ) { return outlineDistAt( uv ); }

// Two slow wiggle noises: a stretched one drifting along y, a finer one along x.
vec4 fxPre( vec2 uv )
{
    vec2 P = toP( uv );
    float n1 = fxDriftFbm2( P * vec2( 1.6, 3.4 ), vec2( 0.0, 0.35 ) ) - 0.5;
    float n2 = fxDriftFbm2( P * vec2( 5.0, 9.0 ), vec2( -0.25, 0.0 ) ) - 0.5;
    return vec4( n1, n2, 0.0, 0.0 );
}

// Line colour for a colour key, by palette; "Club" bands by distance.
vec3 linePal( float key, int pal, float d )
{
    float h = hash11( key * 7.31 + 3.0 );
    if( pal == 1 ) return hueRGB( h, 0.9 );
    if( pal == 2 ) return mix( vec3( 1.0, 0.18, 0.05 ), vec3( 1.0, 0.85, 0.2 ), h );
    if( pal == 3 ) return mix( vec3( 0.2, 0.5, 1.0 ), vec3( 0.75, 1.0, 1.0 ), h );
    if( pal == 4 ) return vec3( 0.95, 0.95, 0.95 );
    float t = clamp( d / 0.4, 0.0, 1.0 ) + ( hash11( key * 3.7 ) - 0.5 ) * 0.25;
    if( t < 0.15 )
        return h < 0.6 ? vec3( 1.0, 0.23, 0.55 ) : vec3( 0.92, 0.25, 0.92 );
    if( t < 0.45 )
    {
        if( h < 0.45 ) return vec3( 1.0, 0.06, 0.28 );
        if( h < 0.75 ) return vec3( 0.95, 0.12, 0.12 );
        return vec3( 1.0, 0.3, 0.5 );
    }
    if( h < 0.35 ) return vec3( 0.97, 0.97, 0.32 );
    if( h < 0.58 ) return vec3( 0.75, 0.95, 0.25 );
    if( h < 0.82 ) return vec3( 0.95, 0.12, 0.15 );
    return vec3( 1.0, 0.55, 0.13 );
}

void main()
{
    SETUP
    int pal = int( Palette + 0.5 );
    float m = maskAt( uv );
    float d = personDist( uv );
    vec4 wig = preAt( uv );
    float w1 = wig.x;
    float w2 = wig.y;
    float px = PX();

    // Warp the distance and turn it into a contour coordinate f.
    float far = smoothstep( 0.0, 0.45, d );
    float w3 = fxDriftFbm2( P * vec2( 14.0, 22.0 ), vec2( 0.6, 0.0 ) ) - 0.5;
    float lineN = fxDriftFbm2( vec2( d * 18.0, P.x * 3.0 + P.y * 2.0 ), vec2( 0.15 ) ) - 0.5;
    float dd = d + ( w1 * 0.09 + w2 * 0.035 + w3 * 0.008 + lineN * 0.02 ) * Wobble * ( 0.15 + far );
    // Travel offset wraps every 64 contours so f stays bounded over time;
    // its phase runs on across the hourly wrap of `time`.
    float F = fxPhase( Flow * 0.25 / 64.0 ) * 64.0;
    float f = Lines * 0.55 * pow( max( dd, 0.0 ) * 2.0, 0.78 ) - F;
    float k = floor( f );
    // Per-contour choices are keyed by the index modulo the 64 contours the
    // travel offset wraps by, so the wrap redraws no contour; kb is the
    // contour's place counted from the body, which the wrap leaves alone too.
    float kc = mod( k, 64.0 );
    float kb = k + F;
    float fd = max( Lines * 0.55 * 0.78 * 2.0 * pow( max( dd, 0.001 ) * 2.0, -0.22 ), 1.0 );
    float distLine = abs( fract( f ) - 0.5 ) / fd;

    // Line coverage: width, gaps along the line, bundles, reach.
    float lw = Width * px * 0.5 * ( 1.0 + far * 0.4 );
    float cov = 1.0 - smoothstep( lw, lw + px * 1.3, distLine );
    float along = atan( P.y - 0.5, P.x - ASPECT() * 0.5 ) * 6.0 + w1 * 8.0;
    float gap = step( Gaps * 0.6, fract( along * 0.12 + hash11( kc ) * 9.0 ) );
    cov *= mix( 1.0, gap, step( 0.05, d ) );
    float bundle = smoothstep( 0.62 - Density * 0.5, 0.75 - Density * 0.5, vnoise( vec2( kc * 0.45, 3.1 ) ) );
    bundle = max( bundle, 1.0 - smoothstep( 0.1, 0.18, d ) );
    float fade = 1.0 - smoothstep( Reach * 0.6, Reach * 0.75, d );
    cov *= bundle * step( 0.004, d ) * fade;

    // Line colour with a hot core, and the halo.
    vec3 lc = linePal( floor( kc / 2.0 ) + floor( time * 0.2 ) * 3.0, pal, d ) * ( 0.85 + 0.3 * hash11( kc * 1.37 ) );
    if( d < 0.03 && pal == 0 ) lc = vec3( 1.0, 0.2, 0.75 );
    lc *= ( 1.0 + 0.5 * exp( -distLine / ( px * 1.2 ) ) ) * ( 1.0 - 0.45 * smoothstep( 0.2, 0.7, d ) );
    float halo = exp( -distLine / ( px * 5.0 ) ) * Glow * 0.45 * step( 0.004, d ) * fade * bundle;

    // Rim glow hugging the outline.
    float rim = exp( -d / 0.012 ) * step( 0.0005, d ) * Rim;
    vec3 rimC = pal == 0 ? vec3( 1.0, 0.25, 0.8 ) : lc;

    // False-colour flash on some beats.
    float beat = beatClock * 4.0;
    float bk = floor( beat );
    float bp = fract( beat );
    float fl = step( hash11( bk * 1.7 + 0.3 ), Flash * 0.5 ) * ( 1.0 - smoothstep( 0.35, 0.6, bp ) );
    vec3 person = s;
    if( fl > 0.0 )
    {
        vec3 fc;
        if( hash11( bk * 3.1 ) < 0.5 )
        {
            if( L < 0.33 ) fc = mix( vec3( 0.1, 0.1, 0.8 ), vec3( 0.0, 0.8, 1.0 ), L / 0.33 );
            else if( L < 0.66 ) fc = mix( vec3( 0.0, 0.8, 1.0 ), vec3( 0.2, 1.0, 0.3 ), ( L - 0.33 ) / 0.33 );
            else fc = mix( vec3( 0.2, 1.0, 0.3 ), vec3( 1.0, 1.0, 0.3 ), ( L - 0.66 ) / 0.34 );
        }
        else
            fc = mix( vec3( 0.95, 0.08, 0.15 ), vec3( 0.35, 1.0, 0.75 ), smoothstep( 0.45, 0.85, L ) );
        person = mix( s, fc, fl );
    }

    // Background, rim, lines, then the person on top.
    int bgm = int( Background + 0.5 );
    vec4 res = vec4( 0.0 );
    if( bgm == 1 ) res = vec4( 0.0, 0.0, 0.0, 1.0 );
    else if( bgm == 2 )
    {
        vec4 so = srcPM( uv );
        res = vec4( so.rgb * ( 1.0 - Bg_Dim ), so.a );
    }
    res = over( outPM( rimC, clamp( rim, 0.0, 1.0 ) * 0.9 ), res );
    res = over( outPM( clamp( lc, 0.0, 1.0 ), clamp( max( cov, halo * mix( 1.0, gap, step( 1.5, kb ) ) ), 0.0, 1.0 ) ), res );
    res = over( outPM( person, m * a ), res );

    vec3 col = res.a > 1e-4 ? clamp( res.rgb / res.a, 0.0, 1.0 ) : vec3( 0.0 );
    fragColor = finish( col, res.a, uv );
}
