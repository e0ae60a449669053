#version 140
// Texels times the "tint" constant, its colour weighted by its alpha for the premultiplied blending the
// components set.
uniform sampler2D texture_sampler;
uniform vec4 tint;
in vec2 var_texcoord0;
out vec4 out_color;
void main()
{
    vec4 tint_pm = vec4(tint.xyz * tint.w, tint.w);
    out_color = texture(texture_sampler, var_texcoord0) * tint_pm;
}
