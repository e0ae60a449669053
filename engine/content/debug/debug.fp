#version 140

in vec4 var_color;

out vec4 out_color;

void main()
{
    out_color = var_color;
}
