#version 140

uniform sampler2D texture_sampler;

in vec2 var_texcoord0;
in vec4 var_face_color;
in vec4 var_outline_color;
in vec4 var_shadow_color;
in vec3 var_layer_mask;

out vec4 out_color;

void main()
{
    // The glyph cache holds the coverage of the face, the outline and the shadow in its first three
    // channels (a one-channel cache reads as the face alone). A font with several layers draws each
    // glyph once per layer, shadow first and face last, and the layer mask picks one layer per quad;
    // a quad of a one-layer font has every mask set and is the face over the outline over the shadow.
    vec3 coverage = texture(texture_sampler, var_texcoord0).xyz * var_layer_mask;
    vec4 face = vec4(var_face_color.xyz, 1.0) * var_face_color.w * coverage.x;
    vec4 outline = vec4(var_outline_color.xyz, 1.0) * var_outline_color.w * coverage.y;
    vec4 shadow = vec4(var_shadow_color.xyz, 1.0) * var_shadow_color.w * coverage.z;
    out_color = face + (1.0 - face.w) * (outline + (1.0 - outline.w) * shadow);
}
