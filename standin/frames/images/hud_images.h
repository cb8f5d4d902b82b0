/* The image library's interface: image files in and out through OpenImageIO,
 * in a shared object of its own (hud_images.so) that the hud command opens
 * with dlopen the first time it reads or writes an image file. Renders that
 * only use raw pipes or the built-in demo never load it, nor OpenImageIO's
 * few hundred shared libraries.
 *
 * Plain C types only: the library is built with hidden visibility and
 * exports one function, hud_images_entry, that returns a table of the
 * calls below. No call lets an exception out; failures come back as a
 * status and a message text in the caller's buffer (truncated to fit,
 * always terminated). */
#ifndef HUD_IMAGES_H
#define HUD_IMAGES_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Raised whenever a call or its meaning changes, so that a hud never calls
 * into the library of another build by mistake. */
#define HUD_IMAGES_ABI 2
#define HUD_IMAGES_ENTRY "hud_images_entry"

/* Where read puts the pixels, asked once the file's header is read and
 * before any pixel is decoded: returns a buffer of width x height RGBA
 * pixels (4 bytes each, rows top to bottom, no padding), or NULL when it
 * cannot make one or refuses the size (read then fails, with an
 * out-of-memory message that a caller who refused replaces). */
typedef unsigned char *(*hud_images_frame_fn)(void *context, int width, int height);

struct hud_images_api {
    int abi; /* HUD_IMAGES_ABI of the library's build */

    /* Reads the first subimage of `path` as straight RGBA 8-bit: one channel
     * is grey, two grey and alpha, three RGB, four or more RGBA; no alpha
     * reads as 255. Returns 0; on failure 1, with a message naming the file
     * in `error`. */
    int (*read)(const char *path, hud_images_frame_fn frame, void *context, char *error, size_t error_size);

    /* Writes width x height RGBA pixels to `temp_path` in the format of
     * `final_path`'s extension, 8 bits, straight alpha (RGB only where the
     * format has no alpha). Returns 0; on failure 1, with a message naming
     * final_path in `error`, and no file left at temp_path. */
    int (*write)(const char *final_path, const char *temp_path, const unsigned char *rgba, int width, int height,
                 char *error, size_t error_size);

    /* Returns 1 when a format writes files of this name's extension, 0 when
     * none does (also 0 on any internal failure). */
    int (*can_write)(const char *path);

    /* OpenEXR's compression runs on the calling thread, with no pool,
     * until this is called: a process that
     * renders alone may have OpenEXR's compress and decompress on a pool,
     * `threads` 0 as many as the machine has, 1 none again; worker
     * processes, each one of many, keep none. */
    void (*use_threads)(int threads);
};

typedef const struct hud_images_api *(*hud_images_entry_fn)(void);

/* Returns the table; never NULL. */
const struct hud_images_api *hud_images_entry(void);

#ifdef __cplusplus
}
#endif

#endif
