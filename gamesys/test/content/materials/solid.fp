#version 140
uniform vec4 tint;
uniform sampler2D texture_sampler;
out vec4 color;
void main()
{
    color = tint * texture(texture_sampler, vec2(0.5));
}
