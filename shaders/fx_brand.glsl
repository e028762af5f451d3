
// ---------------------------------------------------------------------------
// Brand overlay: editable text lines and a logo picture, bound by a brand kit
// through the engine's brand hooks. Text line k is addressed by q in line
// heights: q.x from 0 to brandW( k ), q.y from 0 (bottom) to 1 (top).
// Positions are in P space; org is the bottom-left corner of a box, h its
// height. Placement (brandLogoInfo.z, rounded): 1 beside a text line, 2 top
// left, 3 top right, 4 bottom left, 5 bottom right, 6 and above centred.
// ---------------------------------------------------------------------------

uniform sampler2D brandTex;   // text coverage in red, one line per row band
uniform vec4 brandRow[16];    // per line: used u width, v top, v bottom, width in line heights
uniform int brandLines;       // lines in use, at most 16
uniform sampler2D brandLogo;  // premultiplied, mipmapped, rows stored top first
uniform vec4 brandLogoInfo;   // loaded, aspect (width / height), placement, opacity
uniform vec4 brandLogoPos;    // offset xy, size, logo height in pixels for the mip level

// Width of line k in line heights; 0 for a line not in use. The index is also
// kept inside the array when a kit claims more than 16 lines.
float brandW( int k )
{
    return ( k >= 0 && k < min( brandLines, 16 ) ) ? brandRow[k].w : 0.0;
}

// Coverage of line k at q. The texture is read before the range test so the
// read stays in the caller's control flow.
float brandInk( int k, vec2 q )
{
    vec4 row = brandRow[clamp( k, 0, 15 )];
    float w = brandW( k );
    float ink = texture( brandTex, vec2( q.x / max( w, 1e-4 ) * row.x, mix( row.z, row.y, q.y ) ) ).r;
    bool inside = k >= 0 && k < min( brandLines, 16 ) && q.x >= 0.0 && q.x <= w && q.y >= 0.0 && q.y <= 1.0;
    return inside ? ink : 0.0;
}

float brandText( int k, vec2 P, vec2 org, float h ) { return brandInk( k, ( P - org ) / h ); }

bool brandHasLogo() { return brandLogoInfo.x > 0.5; }
bool brandWithText() { return brandHasLogo() && int( floor( brandLogoInfo.z + 0.5 ) ) == 1; }
float brandLogoAsp() { return max( brandLogoInfo.y, 0.05 ); }

// Logo at q (0..1 over the logo, y up) at an explicit mip level: it is drawn
// inside per-pixel branches, where automatic derivatives are not defined.
vec4 brandLogoPML( vec2 q, float lod )
{
    bool inside = q.x >= 0.0 && q.x <= 1.0 && q.y >= 0.0 && q.y <= 1.0;
    if ( !brandHasLogo() || !inside ) return vec4( 0.0 );
    return textureLod( brandLogo, vec2( q.x, 1.0 - q.y ), lod ) * brandLogoInfo.w;
}

// Mip level for a logo drawn h high (P units) on this screen.
float brandLogoLod( float h )
{
    return max( 0.0, log2( max( brandLogoPos.w, 1.0 ) / max( h * resolution.y, 1.0 ) ) );
}

vec4 brandLogoPM( vec2 q ) { return brandLogoPML( q, 0.0 ); }

// The logo in a box of height h and width h * aspect with its bottom-left corner at org.
vec4 brandLogoAt( vec2 P, vec2 org, float h )
{
    return brandLogoPML( ( P - org ) / vec2( h * brandLogoAsp(), h ), brandLogoLod( h ) );
}

// Width a logo takes left of a text line of height h.
float brandLogoGap( float h )
{
    if ( !brandWithText() ) return 0.0;
    return h * 1.25 * brandLogoPos.z * brandLogoAsp() + 0.35 * h;
}

// The logo left of a text line of height h whose box starts at textOrg,
// centred on the line's height and moved by the offset (in units of 3 h).
vec4 brandLogoBeside( vec2 P, vec2 textOrg, float h )
{
    if ( !brandWithText() ) return vec4( 0.0 );
    float lh = h * 1.25 * brandLogoPos.z;
    vec2 org = vec2( textOrg.x - brandLogoGap( h ), textOrg.y + ( h - lh ) * 0.5 ) + brandLogoPos.xy * 3.0 * h;
    return brandLogoAt( P, org, lh );
}

// The logo right of a text line of width textW (P units).
vec4 brandLogoAfter( vec2 P, vec2 textOrg, float h, float textW )
{
    if ( !brandWithText() ) return vec4( 0.0 );
    float lh = h * 1.25 * brandLogoPos.z;
    vec2 org = vec2( textOrg.x + textW + 0.35 * h, textOrg.y + ( h - lh ) * 0.5 ) + brandLogoPos.xy * 3.0 * h;
    return brandLogoAt( P, org, lh );
}

// Line k left-aligned at org, right-aligned (ending at org.x) or centred on org.x.
float brandL( int k, vec2 P, vec2 org, float h ) { return brandText( k, P, org, h ); }
float brandR( int k, vec2 P, vec2 org, float h ) { return brandText( k, P, org - vec2( brandW( k ) * h, 0.0 ), h ); }
float brandC( int k, vec2 P, vec2 org, float h ) { return brandText( k, P, org - vec2( 0.5 * brandW( k ) * h, 0.0 ), h ); }

// Bold variants: the plain coverage merged with a copy shifted by 0.075 * b * h,
// to the left for brandLB and to the right for brandRB.
float brandLB( int k, vec2 P, vec2 org, float h, float b )
{
    float c = brandL( k, P, org, h );
    if ( b <= 0.0 ) return c;
    return max( c, brandL( k, P, org - vec2( 0.075 * b * h, 0.0 ), h ) );
}
float brandRB( int k, vec2 P, vec2 org, float h, float b )
{
    float c = brandR( k, P, org, h );
    if ( b <= 0.0 ) return c;
    return max( c, brandR( k, P, org + vec2( 0.075 * b * h, 0.0 ), h ) );
}

// The screen-anchored logo (placements 2 and above) over c, premultiplied.
vec4 brandScreen( vec4 c, vec2 uv )
{
    int pl = int( floor( brandLogoInfo.z + 0.5 ) );
    if ( !brandHasLogo() || pl < 2 ) return c;
    float A = ASPECT();
    float h = 0.16 * brandLogoPos.z;
    float w = h * brandLogoAsp();
    // A logo wider than 0.92 of the screen is shrunk to that width.
    if ( w > 0.92 * A )
    {
        h *= 0.92 * A / w;
        w = 0.92 * A;
    }
    float m = 0.045;
    vec2 corner = vec2( ( A - w ) * 0.5, ( 1.0 - h ) * 0.5 );
    if ( pl == 2 ) corner = vec2( m, 1.0 - m - h );
    else if ( pl == 3 ) corner = vec2( A - m - w, 1.0 - m - h );
    else if ( pl == 4 ) corner = vec2( m, m );
    else if ( pl == 5 ) corner = vec2( A - m - w, m );
    corner += brandLogoPos.xy * vec2( A, 1.0 );
    vec4 l = brandLogoAt( toP( uv ), corner, h );
    return l + c * ( 1.0 - l.a );
}
