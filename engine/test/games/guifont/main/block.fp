#version 140

// The block font's face in the material's tint, whatever the text's colour: a reload of the material
// with another tint shows at once.
uniform sampler2D texture_sampler;
uniform vec4 tint;

in vec2 var_texcoord0;
in vec4 var_face_color;

out vec4 out_color;

void main()
{
    float coverage = texture(texture_sampler, var_texcoord0).x * var_face_color.w;
    out_color = vec4(tint.xyz, 1.0) * coverage;
}
