// The EAC (ETC2 alpha, R11 and RG11) modifier tables: sixteen tables of eight signed steps, indexed by a
// block's table index and then by its 3-bit selector. Shared by the pixel encoder, the UASTC targets
// and the build-time generator of the ETC1S target tables.
#ifndef GRAPHICS_TRANSCODER_EAC_TABLES_H
#define GRAPHICS_TRANSCODER_EAC_TABLES_H

namespace zvBasis
{
    static const int kEacModifiers[16][8] = {
        { -3, -6, -9, -15, 2, 5, 8, 14 }, { -3, -7, -10, -13, 2, 6, 9, 12 }, { -2, -5, -8, -13, 1, 4, 7, 12 },
        { -2, -4, -6, -13, 1, 3, 5, 12 }, { -3, -6, -8, -12, 2, 5, 7, 11 }, { -3, -7, -9, -11, 2, 6, 8, 10 },
        { -4, -7, -8, -11, 3, 6, 7, 10 }, { -3, -5, -8, -11, 2, 4, 7, 10 }, { -2, -6, -8, -10, 1, 5, 7, 9 },
        { -2, -5, -8, -10, 1, 4, 7, 9 }, { -2, -4, -8, -10, 1, 3, 7, 9 }, { -2, -5, -7, -10, 1, 4, 6, 9 },
        { -3, -4, -7, -10, 2, 3, 6, 9 }, { -1, -2, -3, -10, 0, 1, 2, 9 }, { -4, -6, -8, -9, 3, 5, 7, 8 },
        { -3, -5, -7, -9, 2, 4, 6, 8 },
    };
}

#endif
