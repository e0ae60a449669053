// Render commands: the render script records them while its update runs, and ParseCommands executes
// a whole buffer against the render context and the graphics device afterwards.
#include <string.h>

#include "render/render_private.h"
#include "zvsdk/zvlib/log.h"

// Replays recorded commands through one switch, in recorded order, so state set by one command is
// in place for the draws that follow it. Some commands go straight to the graphics device, while
// texture, material, view and projection commands change the render context. Operands are untyped
// words, and each case casts them back to the type its command implies, with floats passing
// through a pair of bit-copy helpers. View and projection commands own a heap matrix, which is
// released either by execution or by FreeCommandOperands, never by both.
#define ZV_LOG_DOMAIN "RENDER"

using namespace zvVectormath;

namespace zvRender
{
    // Copies the bit pattern instead of converting the number, so fractions and signs survive:
    // 1.0f becomes 0x3F800000, where a plain cast would give 1 and turn 0.5f into 0.
    uintptr_t CommandFloat(float value)
    {
        uint32_t bits;
        memcpy(&bits, &value, sizeof(bits));
        return (uintptr_t)bits;
    }

    float CommandOperandFloat(uintptr_t operand)
    {
        // Keeps the low 32 bits, the only ones CommandFloat fills; where uintptr_t is 64 bits wide
        // the upper half is zero.
        uint32_t bits = (uint32_t)operand;
        float value;
        memcpy(&value, &bits, sizeof(value));
        return value;
    }

    // The context has one texture override per unit; a unit beyond them would write past the slots.
    static bool CheckTextureUnit(uintptr_t unit)
    {
        // The operand is unsigned, so a negative unit recorded as an operand wraps to a huge value
        // and fails this same test; 7 passes and 8 is refused.
        if (unit < RenderObject::MAX_TEXTURE_COUNT)
            return true;
        ZV_LOG_ERROR("Texture unit %llu is out of range (units 0 to %u); the command is ignored.",
                     (unsigned long long)unit, RenderObject::MAX_TEXTURE_COUNT - 1);
        return false;
    }

    // Runs a buffer once only: the matrix commands free their operand and leave the stale pointer
    // in place, so the same commands must not be executed again or given to FreeCommandOperands
    // afterwards. A count of zero does nothing.
    void ParseCommands(HRenderContext render_context, Command* commands, uint32_t command_count)
    {
        zvGraphics::HContext context = GetGraphicsContext(render_context);
        for (uint32_t i = 0; i < command_count; ++i)
        {
            const Command& c = commands[i];
            const uintptr_t* op = c.m_Operands;
            switch (c.m_Type)
            {
                case COMMAND_TYPE_ENABLE_STATE:
                    zvGraphics::EnableState(context, (zvGraphics::State)op[0]);
                    break;
                case COMMAND_TYPE_DISABLE_STATE:
                    zvGraphics::DisableState(context, (zvGraphics::State)op[0]);
                    break;
                case COMMAND_TYPE_ENABLE_TEXTURE:
                    // The override is only stored in the context here, with no graphics call; a
                    // refused unit leaves every slot as it was and the loop goes on with the next
                    // command.
                    if (CheckTextureUnit(op[0]))
                        render_context->m_Textures[op[0]] = (zvGraphics::HTexture)op[1];
                    break;
                case COMMAND_TYPE_DISABLE_TEXTURE:
                    if (CheckTextureUnit(op[0]))
                        render_context->m_Textures[op[0]] = 0;
                    break;
                case COMMAND_TYPE_SET_RENDER_TARGET:
                    zvGraphics::SetRenderTarget(context, (zvGraphics::HRenderTarget)op[0], (uint32_t)op[1]);
                    break;
                case COMMAND_TYPE_CLEAR:
                {
                    uint32_t flags = (uint32_t)op[0];
                    uint32_t color = (uint32_t)op[1];
                    // The colour is unpacked from its lowest byte upwards: 0x80402010 is passed as
                    // 0x10, 0x20, 0x40, 0x80. Depth is the one float operand here and must have
                    // been recorded with CommandFloat.
                    zvGraphics::Clear(context, flags, (uint8_t)(color & 0xff), (uint8_t)((color >> 8) & 0xff),
                                      (uint8_t)((color >> 16) & 0xff), (uint8_t)((color >> 24) & 0xff),
                                      CommandOperandFloat(op[2]), (uint32_t)op[3]);
                    // Assigned on every clear, so the flag reflects the latest one.
                    render_context->m_StencilBufferCleared = (flags & zvGraphics::BUFFER_TYPE_STENCIL_BIT) != 0;
                    break;
                }
                case COMMAND_TYPE_SET_VIEWPORT:
                    // Narrowing to int32_t restores negative values: -5 widened to a 64-bit
                    // operand has the low bits 0xFFFFFFFB, which read as -5 again.
                    zvGraphics::SetViewport(context, (int32_t)op[0], (int32_t)op[1], (int32_t)op[2], (int32_t)op[3]);
                    break;
                case COMMAND_TYPE_SET_VIEW:
                {
                    // The pointer must not be null, since it is dereferenced unchecked. The matrix
                    // is passed by reference, so it can be deleted only after the call.
                    Matrix4* matrix = (Matrix4*)op[0];
                    SetViewMatrix(render_context, *matrix);
                    delete matrix;
                    break;
                }
                case COMMAND_TYPE_SET_PROJECTION:
                {
                    Matrix4* matrix = (Matrix4*)op[0];
                    SetProjectionMatrix(render_context, *matrix);
                    delete matrix;
                    break;
                }
                case COMMAND_TYPE_SET_BLEND_FUNC:
                    zvGraphics::SetBlendFunc(context, (zvGraphics::BlendFactor)op[0], (zvGraphics::BlendFactor)op[1]);
                    break;
                case COMMAND_TYPE_SET_COLOR_MASK:
                    zvGraphics::SetColorMask(context, op[0] != 0, op[1] != 0, op[2] != 0, op[3] != 0);
                    break;
                case COMMAND_TYPE_SET_DEPTH_MASK:
                    zvGraphics::SetDepthMask(context, op[0] != 0);
                    break;
                case COMMAND_TYPE_SET_DEPTH_FUNC:
                    zvGraphics::SetDepthFunc(context, (zvGraphics::CompareFunc)op[0]);
                    break;
                case COMMAND_TYPE_SET_STENCIL_MASK:
                    zvGraphics::SetStencilMask(context, (uint32_t)op[0]);
                    break;
                case COMMAND_TYPE_SET_STENCIL_FUNC:
                    zvGraphics::SetStencilFunc(context, (zvGraphics::CompareFunc)op[0], (uint32_t)op[1], (uint32_t)op[2]);
                    break;
                case COMMAND_TYPE_SET_STENCIL_OP:
                    zvGraphics::SetStencilOp(context, (zvGraphics::StencilOp)op[0], (zvGraphics::StencilOp)op[1],
                                             (zvGraphics::StencilOp)op[2]);
                    break;
                case COMMAND_TYPE_SET_CULL_FACE:
                    zvGraphics::SetCullFace(context, (zvGraphics::FaceType)op[0]);
                    break;
                case COMMAND_TYPE_SET_POLYGON_OFFSET:
                    zvGraphics::SetPolygonOffset(context, CommandOperandFloat(op[0]), CommandOperandFloat(op[1]));
                    break;
                case COMMAND_TYPE_DRAW:
                    // The predicate and constant buffer are held as bare pointers, so both must
                    // still be alive when the buffer is executed, not just when the command was
                    // recorded.
                    DrawRenderList(render_context, (HPredicate)op[0], (HNamedConstantBuffer)op[1]);
                    break;
                case COMMAND_TYPE_DRAW_DEBUG3D:
                    DrawDebug3d(render_context);
                    break;
                case COMMAND_TYPE_DRAW_DEBUG2D:
                    DrawDebug2d(render_context);
                    break;
                case COMMAND_TYPE_ENABLE_MATERIAL:
                    // Nothing resets this at the end of the buffer: the pointer stays in the
                    // context until another material command changes it, so the material has to
                    // outlive that.
                    render_context->m_Material = (HMaterial)op[0];
                    break;
                case COMMAND_TYPE_DISABLE_MATERIAL:
                    render_context->m_Material = 0;
                    break;
                default:
                    // An unknown type, COMMAND_TYPE_MAX included, is logged and skipped, and the
                    // remaining commands still run.
                    ZV_LOG_ERROR("No such render command (%d).", (int)c.m_Type);
                    break;
            }
        }
    }
}

namespace zvRender
{
    // For commands that are dropped without being executed. Only the two matrix commands own
    // memory; for other types the operands are left untouched, since their pointers belong to
    // someone else.
    void FreeCommandOperands(Command& command)
    {
        if (command.m_Type == COMMAND_TYPE_SET_VIEW || command.m_Type == COMMAND_TYPE_SET_PROJECTION)
        {
            delete (Matrix4*)command.m_Operands[0];
            // Clearing the operand makes a second call harmless, because deleting a null pointer
            // does nothing.
            command.m_Operands[0] = 0;
        }
    }
}
