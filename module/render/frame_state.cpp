/*
 * Holds the shared drawing state; until set, zero sizes put every point outside.
 */
#include "render/frame_state.h"

namespace ovra {

unsigned char *rbuf = nullptr;
unsigned char *gbuf = nullptr;
unsigned char *bbuf = nullptr;

int i_width = 0;
int i_height = 0;
int i_pixel = 0;
int i_digits = 1;

}  // namespace ovra
