// The solver settings the engine pins on its Bullet worlds, written out again for the hand-built
// reference worlds the tests compare the engine with (kept apart from the engine's own code on
// purpose: the reference must not change when the engine does).
#ifndef PHYSICS_TEST_RAW_BULLET_H
#define PHYSICS_TEST_RAW_BULLET_H

#include <btBulletDynamicsCommon.h>

namespace zvPhysicsTest
{
    inline void PinEngineSolverSettings(btDiscreteDynamicsWorld& world)
    {
        btContactSolverInfo& info = world.getSolverInfo();
        info.m_numIterations = 10;
        info.m_erp = 0.2f;
        info.m_erp2 = 0.2f;
        info.m_splitImpulse = 0;
        info.m_splitImpulsePenetrationThreshold = -0.02f;
        info.m_restitutionVelocityThreshold = 0.0f;
        info.m_warmstartingFactor = 0.85f;
        info.m_solverMode = SOLVER_USE_WARMSTARTING | SOLVER_SIMD;
        info.m_linearSlop = 0.0f;
        info.m_globalCfm = 0.0f;
        world.setLatencyMotionStateInterpolation(false);
        world.setGravity(btVector3(0.0f, -10.0f, 0.0f));
    }
}

#endif
