// The renderer host's side of the plug-in boundary, as the HUD module and the
// stand-in host both see it (64-bit Linux).
//
// The contract in one place:
//  - The host dlopen()s the module and reads the one exported record,
//    `_mod_descrip` (ModuleDescriptor). It checks the synchronisation word and
//    the version, calls `startup`, then finds servers in the server table by
//    class name and server name and calls their activation functions.
//  - An activation function gets the interface version, the global lookup, a
//    host-owned record (for an image filter: the ImageFilterHandler table it
//    must fill; for an interface server: the instance) and unused server data.
//    It returns 0 for success, 1 for an unsupported version, 2 for a missing
//    host service.
//  - Every call, into the module or back into the host, is made on the host's
//    one calling thread, one at a time. Frame passes never overlap.
//  - A frame is width x height pixels, rows from the top down, columns from
//    the left; every channel is one byte. The module reads rows through
//    FilterAccess::getLine and writes every output pixel through setRGB and
//    setAlpha.
//  - Nothing crosses the boundary but plain records, C strings, numbers and
//    function pointers: no C++ types, no exceptions.
//
// A word of a record that may carry a pointer is pointer-sized; item
// identifiers are 32-bit words.
#ifndef OVRA_HOST_LWHOST_H
#define OVRA_HOST_LWHOST_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The host's identifier of a scene item; 0 means "no item".
typedef uint32_t LWItemID;

// An instance handle: opaque to the host, the module's settings record.
typedef void *LWInstance;

// An error text returned to the host; null means success.
typedef const char *LWError;

// Global lookup: returns the named service's record, or null when the host
// lacks it. The module always passes 0 as the second argument.
typedef void *GlobalFunc(const char *serviceName, int useClientData);

// Activation function of a server (see the contract above).
typedef int ActivateFunc(long version, GlobalFunc *global, void *local, void *serverData);

// One entry of a module's server table; the table ends with an all-null entry.
typedef struct {
    const char *className;
    const char *name;
    ActivateFunc *activate;
} ServerRecord;

// The module descriptor, exported as `_mod_descrip`: six pointer-sized words.
typedef struct {
    uintptr_t sysSync;              // MOD_SYNC
    uintptr_t sysVersion;           // MOD_VERSION
    uintptr_t sysMachine;           // MOD_MACHINE
    void *(*startup)(void);         // module start; returns a non-null word
    void (*shutdown)(void *);       // module stop; gets what startup returned
    ServerRecord *serverDefs;       // server table
} ModuleDescriptor;

enum {
    MOD_SYNC = 0x04121994,
    MOD_VERSION = 2,
    MOD_MACHINE = 0x200
};

// Server class names and the image-filter interface version.
#define LW_IMAGEFILTER_HANDLER_CLASS "ImageFilterHandler"
#define LW_IMAGEFILTER_INTERFACE_CLASS "ImageFilterInterface"
#define LW_IMAGEFILTER_VERSION 2

// Service names for the global lookup.
#define LW_MESSAGE_SERVICE "Info Messages"
#define LW_ITEMINFO_SERVICE "LW Item Info"
#define LW_PANEL_SERVICE "LWPanelServices"

// "Info Messages": each operation shows two lines of text to the user.
typedef struct {
    void (*info)(const char *line1, const char *line2);
    void (*error)(const char *line1, const char *line2);
    void (*warning)(const char *line1, const char *line2);
} MessageFuncs;

// Item types for ItemInfo::first.
enum { LWI_OBJECT = 0, LWI_LIGHT = 1, LWI_CAMERA = 2 };

// Parameter codes for ItemInfo::param.
enum { LWIP_ROTATION = 5, LWIP_SCALING = 6, LWIP_W_POSITION = 8 };

// "LW Item Info": the scene's items. The module uses `first` (1st) and
// `param` (10th); the others complete the record for the host's own users.
typedef struct {
    LWItemID (*first)(int itemType, LWItemID parent);      // first item of a type, or 0
    LWItemID (*next)(LWItemID item);                       // next of the same type, or 0
    LWItemID (*firstChild)(LWItemID parent);
    LWItemID (*nextChild)(LWItemID parent, LWItemID prev);
    LWItemID (*parent)(LWItemID item);
    LWItemID (*target)(LWItemID item);
    LWItemID (*goal)(LWItemID item);
    int (*type)(LWItemID item);                            // LWI_*, or -1 for an unknown item
    const char *(*name)(LWItemID item);                    // null for an unknown item
    // Fills vec with the parameter at the given time: rotation (heading,
    // pitch, bank in radians), scaling, or world position. An unknown item
    // or code is answered with zeros.
    void (*param)(LWItemID item, int code, double time, double vec[3]);
} ItemInfo;

// Buffer codes for FilterAccess::getLine.
enum { LWBUF_RED = 32, LWBUF_GREEN = 33, LWBUF_BLUE = 34, LWBUF_ALPHA = 35 };

// What `process` gets for one frame. The line pointer stays valid until the
// next getLine call with the same code; setRGB/setAlpha write the output
// frame, which starts as a copy of the input.
typedef struct {
    int width;
    int height;
    int frame;          // frame number
    double time;        // frame time in seconds
    unsigned char *(*getLine)(int bufferCode, int row);
    void (*setRGB)(int column, int row, const unsigned char rgb[3]);
    void (*setAlpha)(int column, int row, unsigned char alpha);
} FilterAccess;

// Scene storage. `save` writes the instance once through `write`; `load`
// reads it once through `read`, which returns the number of bytes read.
typedef struct {
    int ioMode;
    void *writeData;
    void (*write)(void *writeData, const char *buf, int len);
} SaveState;

typedef struct {
    int ioMode;
    void *readData;
    int (*read)(void *readData, char *buf, int len);
} LoadState;

// The table an image-filter activation fills, slot by slot.
typedef struct {
    LWInstance (*create)(LWError *err);
    void (*destroy)(LWInstance inst);
    LWError (*copy)(LWInstance from, LWInstance to);
    LWError (*load)(LWInstance inst, const LoadState *state);
    LWError (*save)(LWInstance inst, const SaveState *state);
    void (*process)(LWInstance inst, const FilterAccess *access);
    int (*flags)(LWInstance inst);
    const char *(*descln)(LWInstance inst);
} ImageFilterHandler;

#ifdef __cplusplus
}
#endif

#endif
