#version 140
// Texels times the slot colour and the "tint" constant (its colour weighted by its alpha).
uniform sampler2D texture_sampler;
uniform vec4 tint;
in vec2 var_texcoord0;
in vec4 var_color;
out vec4 out_color;
void main()
{
    vec4 tint_pm = vec4(tint.xyz * tint.w, tint.w);
    out_color = texture(texture_sampler, var_texcoord0) * var_color * tint_pm;
}
