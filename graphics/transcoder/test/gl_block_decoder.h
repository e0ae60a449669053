// What the target tests share: an outside decoder of GPU blocks (the GL driver, Mesa llvmpipe on an
// Xvfb of the test's own) and a PVRTC1 decoder for the format the driver lacks.
#ifndef GRAPHICS_TRANSCODER_TEST_GL_BLOCK_DECODER_H
#define GRAPHICS_TRANSCODER_TEST_GL_BLOCK_DECODER_H

#include <memory>
#include <vector>

// GoogleTest first: the X11 headers define None.
#include <gtest/gtest.h>

#include "../block_encoders.h"
#include "zvlib/test/xvfb.h"

#include <X11/Xlib.h>
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glx.h>

// Mesa keeps a few driver allocations until exit; the display stays open (see ~GLDecoder) so that the
// driver is still loaded and these can be named.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:swrast_dri.so\nleak:libGLX_mesa.so\nleak:libLLVM\nleak:libgallium\n";
}

namespace
{
    // An Xvfb on a display it picks itself, and a GL context on it.
    class GLDecoder
    {
    public:
        bool Start()
        {
            m_Xvfb.reset(new zvTest::Xvfb("64x64x24"));
            if (!m_Xvfb->Ok())
                return false;
            std::string name = m_Xvfb->Display();
            m_Display = XOpenDisplay(name.c_str());
            if (!m_Display)
                return false;
            int attribs[] = { GLX_RGBA, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, None };
            XVisualInfo* vi = glXChooseVisual(m_Display, DefaultScreen(m_Display), attribs);
            if (!vi)
                return false;
            XSetWindowAttributes swa = {};
            swa.colormap = XCreateColormap(m_Display, RootWindow(m_Display, vi->screen), vi->visual, AllocNone);
            m_Window = XCreateWindow(m_Display, RootWindow(m_Display, vi->screen), 0, 0, 16, 16, 0, vi->depth, InputOutput,
                                     vi->visual, CWColormap, &swa);
            m_Context = glXCreateContext(m_Display, vi, 0, True);
            XFree(vi);
            return m_Context && glXMakeCurrent(m_Display, m_Window, m_Context);
        }

        ~GLDecoder()
        {
            if (m_Display)
            {
                glXMakeCurrent(m_Display, None, 0);
                if (m_Context)
                    glXDestroyContext(m_Display, m_Context);
                // Not closed: closing unloads the driver before the leak check can name it.
            }
        }

        // The RGBA8 pixels GL decodes from one compressed level.
        bool Decode(GLenum internal_format, uint32_t w, uint32_t h, const std::vector<uint8_t>& blocks, std::vector<uint8_t>* out)
        {
            GLuint tex = 0;
            glGenTextures(1, &tex);
            glBindTexture(GL_TEXTURE_2D, tex);
            glCompressedTexImage2D(GL_TEXTURE_2D, 0, internal_format, (GLsizei) w, (GLsizei) h, 0, (GLsizei) blocks.size(), blocks.data());
            out->assign((size_t) w * h * 4, 0);
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, out->data());
            GLenum err = glGetError();
            glDeleteTextures(1, &tex);
            return err == GL_NO_ERROR;
        }

    private:
        // Stopped with the decoder; the display connection is left open but never used again.
        std::unique_ptr<zvTest::Xvfb> m_Xvfb;
        Display*   m_Display = 0;
        Window     m_Window = 0;
        GLXContext m_Context = 0;
    };

    // PVRTC1 4bpp decoding, written from the format's layout independently of the encoder.
    void DecodePvrtc1(const uint8_t* data, uint32_t w, uint32_t h, std::vector<uint8_t>* out)
    {
        const uint32_t bw = w / 4, bh = h / 4;
        auto word = [&](uint32_t bx, uint32_t by) {
            const uint8_t* p = data + (size_t) zvBasis::PvrtcBlockIndex(bx % bw, by % bh, bw, bh) * 8;
            uint64_t v = 0;
            for (int i = 7; i >= 0; --i)
                v = (v << 8) | p[i];
            return v;
        };
        // Colours A and B at 5 bits per colour channel, 4 bits of alpha.
        auto colors = [](uint64_t v, int ab[2][4]) {
            uint32_t a = (uint32_t) (v >> 33) & 0x7FFF, b = (uint32_t) (v >> 48) & 0xFFFF;
            if (a & 0x4000)
            {
                ab[0][0] = (a >> 9) & 31; ab[0][1] = (a >> 4) & 31; ab[0][2] = ((a & 15) << 1) | ((a & 15) >> 3); ab[0][3] = 15;
            }
            else
            {
                int r = (a >> 7) & 15, g = (a >> 3) & 15, bl = a & 7;
                ab[0][0] = (r << 1) | (r >> 3); ab[0][1] = (g << 1) | (g >> 3); ab[0][2] = (bl << 2) | (bl >> 1); ab[0][3] = ((a >> 11) & 7) << 1;
            }
            if (b & 0x8000)
            {
                ab[1][0] = (b >> 10) & 31; ab[1][1] = (b >> 5) & 31; ab[1][2] = b & 31; ab[1][3] = 15;
            }
            else
            {
                int r = (b >> 8) & 15, g = (b >> 4) & 15, bl = b & 15;
                ab[1][0] = (r << 1) | (r >> 3); ab[1][1] = (g << 1) | (g >> 3); ab[1][2] = (bl << 1) | (bl >> 3); ab[1][3] = ((b >> 12) & 7) << 1;
            }
        };
        out->assign((size_t) w * h * 4, 0);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
            {
                // The block whose centre is up-left of the pixel, and its right, lower and diagonal
                // neighbours (wrapping).
                const uint32_t gx = x + w - 2, gy = y + h - 2;
                const uint32_t x0 = gx / 4, y0 = gy / 4, fx = gx % 4, fy = gy % 4;
                int sum[2][4] = { { 0 } };
                const uint32_t weights[4] = { (4 - fx) * (4 - fy), fx * (4 - fy), (4 - fx) * fy, fx * fy };
                for (int k = 0; k < 4; ++k)
                {
                    int ab[2][4];
                    colors(word(x0 + (k & 1), y0 + (k >> 1)), ab);
                    for (int c = 0; c < 2; ++c)
                        for (int d = 0; d < 4; ++d)
                            sum[c][d] += ab[c][d] * (int) weights[k];
                }
                const uint64_t own = word(x / 4, y / 4);
                const uint32_t mod = (uint32_t) (own >> (2 * ((y % 4) * 4 + (x % 4)))) & 3;
                const bool punch = (own >> 32) & 1;
                static const int kStd[4] = { 0, 3, 5, 8 }, kPunch[4] = { 0, 4, 4, 8 };
                const int m = punch ? kPunch[mod] : kStd[mod];
                uint8_t* o = &(*out)[((size_t) y * w + x) * 4];
                for (int d = 0; d < 4; ++d)
                {
                    int div = d < 3 ? 496 : 240;
                    int a = sum[0][d] * 255 / div, b = sum[1][d] * 255 / div;
                    o[d] = (uint8_t) ((a * (8 - m) + b * m) / 8);
                }
                if (punch && mod == 2)
                    o[3] = 0;
            }
    }
}

#endif
