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
#define HUD_IMAGES_ABI 4
#define HUD_IMAGES_ENTRY "hud_images_entry"

/* Where read puts the pixels, asked once the file's header is read and
 * before any pixel is decoded: returns a buffer of width x height RGBA
 * pixels (4 bytes each, rows top to bottom, no padding), or NULL when it
 * cannot make one or refuses the size (read then fails, with an
 * out-of-memory message that a caller who refused replaces). */
typedef unsigned char *(*hud_images_frame_fn)(void *context, int width, int height);

/* An image file kept whole as it was read, every part, channel, sample and
 * attribute, beside the 8-bit RGBA its reader was given: written back with
 * only the pixels that changed in that RGBA replaced. */
typedef struct hud_images_kept hud_images_kept;

/* What read does beyond the 8-bit RGBA. */
struct hud_images_read_options {
    /* The colour space of the file's values, overriding what the file says;
     * NULL or "" for the file's own (its colour space attribute, else
     * scene-linear for floating-point files and sRGB for the others). */
    const char *colorspace;
    /* An output file name: when the file holds more than 8 bits a sample
     * in colour channels and this name's format is the file's own, or PNG,
     * TIFF or OpenEXR, the file is kept whole (*kept set, freed with
     * free_kept); NULL keeps nothing. */
    const char *keep_for;
};
struct hud_images_api {
    int abi; /* HUD_IMAGES_ABI of the library's build */

    /* Reads the first subimage of `path` as straight RGBA 8-bit display
     * values: one channel is grey, two grey and alpha, three RGB, more RGB
     * and the alpha channel (the fourth, for integer files that name none);
     * no alpha reads as 255. A file whose colour space is not sRGB (a
     * scene-linear OpenEXR) is shown through the colour configuration (the
     * OCIO variable's, else the built-in one) in sRGB. `options` may be
     * NULL; `kept` may be NULL when options->keep_for is. Returns 0; on
     * failure 1, with a message naming the file in `error`, or 2 when the
     * failure is the colour space (unknown to the configuration). */
    int (*read)(const char *path, const struct hud_images_read_options *options, hud_images_frame_fn frame,
                void *context, hud_images_kept **kept, char *error, size_t error_size);

    /* Writes a kept file to `temp_path`. In its own format: its parts,
     * channels, pixel types and attributes (the compression unless
     * `compression` names another); every pixel whose RGBA in `seen` (what
     * read gave) equals `out` keeps its samples bit for bit, the others get
     * out's colour converted back into the file's colour space and depth.
     * In another format (final_path's): the first part's colour and alpha
     * in the depth and colour space that format holds (converted_file.h),
     * the pixels left alone converted from the file's samples, the others
     * from out's colour; the attributes that format can carry.
     * `seen` and `out` are width x height RGBA of the kept file's first
     * part. Returns 0; on failure 1, with a message naming final_path, and
     * no file left at temp_path. */
    int (*write_kept)(hud_images_kept *kept, const char *final_path, const char *temp_path,
                      const unsigned char *seen, const unsigned char *out, const char *compression, char *error,
                      size_t error_size);

    /* Frees a kept file; NULL is ignored. */
    void (*free_kept)(hud_images_kept *kept);

    /* Checks that a colour space is known to the colour configuration and
     * that sRGB can be reached from it: `colorspace` when not NULL or "",
     * else that of the image file `path` (its header only; a file that
     * cannot be opened passes, for its read to say why). Returns 0; else 1
     * with a message naming it, the configuration and the names it knows. */
    int (*check_colorspace)(const char *path, const char *colorspace, char *error, size_t error_size);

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

    /* Whether a background image of more than 8 bits a sample would go
     * through 8 bits into an output of this name (its format holds no more,
     * or the file is grey or deep): returns 1 with a line saying so, its
     * depth, the output's format and what to write instead, in `message`;
     * 0 when it is kept or of 8 bits (also when it cannot be opened, for
     * its read to say why). */
    int (*narrowed)(const char *background, const char *output, char *message, size_t message_size);
};

typedef const struct hud_images_api *(*hud_images_entry_fn)(void);

/* Returns the table; never NULL. */
const struct hud_images_api *hud_images_entry(void);

#ifdef __cplusplus
}
#endif

#endif
