#version 140
uniform vec4 tint;
in vec3 var_normal;
out vec4 out_color;
void main()
{
    // The normal faces the viewer (0, 0, 1) after skinning: a wrong normal matrix shows as another colour.
    out_color = tint * vec4(vec3(step(0.5, var_normal.z)), 1.0);
}
