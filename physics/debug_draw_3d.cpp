// 3D debug drawing: Bullet's drawer interface turned into line lists for the debug callbacks. Everything
// Bullet draws (shapes, AABBs, arcs) arrives as drawLine or drawContactPoint.
#include <math.h>

#include "physics/physics_3d_private.h"

namespace zvPhysics
{
    // Keeps the pointer, not a copy: the callbacks must outlive this drawer, and later changes to
    // them apply from the next draw. Mode 0 is Bullet's "no debug drawing".
    DebugDraw3D::DebugDraw3D(DebugCallbacks* callbacks)
    : m_Callbacks(callbacks)
    , m_DebugMode(0)
    {
    }

    void DebugDraw3D::drawLine(const btVector3& from, const btVector3& to, const btVector3& color)
    {
        if (!m_Callbacks->m_DrawLines)
            return;
        float inv_scale = m_Callbacks->m_InvScale;
        Point3 points[2] = { FromBtP(from, inv_scale), FromBtP(to, inv_scale) };
        m_Callbacks->m_DrawLines(points, 2, Vector4(color.x(), color.y(), color.z(), m_Callbacks->m_Alpha),
                                 m_Callbacks->m_UserData);
    }

    void DebugDraw3D::drawContactPoint(const btVector3& point_on_b, const btVector3& normal_on_b, btScalar distance,
                                       int life_time, const btVector3& color)
    {
        if (!m_Callbacks->m_DrawLines)
            return;
        Point3 p = FromBtP(point_on_b, m_Callbacks->m_InvScale);
        // A scale of 1 leaves the direction at unit length; only positions take the inverse scale.
        Vector3 n = FromBt(normal_on_b, 1.0f);
        // Bullet's contact normals are unit length; a degenerate one has no cross to draw.
        if (!(lengthSqr(n) > 0.0f))
            return;
        // Crossing with whichever of the x and y axes the normal leans on less keeps the product
        // well away from zero. For n = (0, 1, 0) this picks x, giving t2 = (0, 0, -1) and then t1
        // = (1, 0, 0).
        Vector3 t1 = fabsf(n.y) > fabsf(n.x) ? Vector3::xAxis() : Vector3::yAxis();
        Vector3 t2 = cross(n, t1);
        if (!(lengthSqr(t2) > 0.0f))
            return;
        t2 = normalize(t2);
        t1 = cross(t2, n);
        // Fades with age: life_time 0 keeps the full alpha, 51 leaves 80% and 255 leaves none.
        float alpha = m_Callbacks->m_Alpha * (1.0f - (float)life_time / 255.0f);
        Point3 points[10] = {
            p, p + n - t1,
            p, p + n + t1,
            p, p + n - t2,
            p, p + n + t2,
            p, p + n * distance,
        };
        m_Callbacks->m_DrawLines(points, 10, Vector4(color.x(), color.y(), color.z(), alpha), m_Callbacks->m_UserData);
    }

    void DebugDraw3D::reportErrorWarning(const char* warning)
    {
        ZV_LOG_WARNING("%s", warning);
    }

    void DebugDraw3D::draw3dText(const btVector3& location, const char* text)
    {
        // Text goes to the log with its position, so it appears even when no line callback is set.
        Point3 p = FromBtP(location, m_Callbacks->m_InvScale);
        ZV_LOG_INFO("[%.2f, %.2f, %.2f]: %s\n", p.x, p.y, p.z, text);
    }

    void DebugDraw3D::setDebugMode(int debug_mode)
    {
        m_DebugMode = debug_mode;
    }

    int DebugDraw3D::getDebugMode() const
    {
        return m_DebugMode;
    }
}
