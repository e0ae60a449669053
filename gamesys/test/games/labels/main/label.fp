#version 140

uniform sampler2D texture_sampler;

in vec2 var_texcoord0;
in vec4 var_face_color;

out vec4 out_color;

void main()
{
    float coverage = texture(texture_sampler, var_texcoord0).x;
    out_color = vec4(var_face_color.xyz, 1.0) * var_face_color.w * coverage;
}
