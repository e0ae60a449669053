// The world matrices of the game object hierarchy, computed with glm as an outside reference.
#ifndef GAMEOBJECT_TEST_GLM_ORACLE_H
#define GAMEOBJECT_TEST_GLM_ORACLE_H

#define GLM_FORCE_DEPTH_ZERO_TO_ONE
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

struct LocalTransform
{
    float t[3];
    float axis[3];
    float degrees;
    float s[3];
};

inline glm::mat4 GlmLocal(const LocalTransform& l)
{
    glm::mat4 m = glm::translate(glm::mat4(1.0f), glm::vec3(l.t[0], l.t[1], l.t[2]));
    if (l.degrees != 0.0f)
        m = glm::rotate(m, glm::radians(l.degrees), glm::normalize(glm::vec3(l.axis[0], l.axis[1], l.axis[2])));
    return glm::scale(m, glm::vec3(l.s[0], l.s[1], l.s[2]));
}

// The parent's Z axis made unit length (a zero axis stays) moves the child; the full product scales it.
inline glm::mat4 GlmCombine(const glm::mat4& parent, const glm::mat4& local, bool scale_along_z)
{
    glm::mat4 result = parent * local;
    if (!scale_along_z)
    {
        glm::mat4 no_z = parent;
        float length = glm::length(no_z[2]);
        if (length > 0.0f)
            no_z[2] /= length;
        result[3] = no_z * local[3];
    }
    return result;
}

#endif
