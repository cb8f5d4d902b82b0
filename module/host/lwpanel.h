// The host's panel services ("LWPanelServices"), as the HUD module and the
// stand-in host both see them (64-bit Linux).
//
// The contract:
//  - A panel is made with `create`, filled with `addControl`, shown modally
//    with `open` (which returns only when the user closes it: non-zero for OK,
//    0 for Cancel) and freed with `destroy`, which frees its controls too.
//  - Controls are placed by the services when they are added and come back
//    from `nextControl` in the order they were added.
//  - Every attribute travels through a value record (LWValue) whose first
//    word is its type tag; a get leaves the result in the record, a set takes
//    its value from it.
//  - An event callback (control attribute CTL_EVENT, with CTL_USERDATA as its
//    data) runs on the host's calling thread while the panel is open, and may
//    open further panels, which nest.
#ifndef OVRA_HOST_LWPANEL_H
#define OVRA_HOST_LWPANEL_H

#include <stdint.h>

#include "lwhost.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void *LWPanelID;
typedef struct LWControl LWControl;

// Value record tags.
enum { LWT_STRING = 1, LWT_INTEGER = 2, LWT_FLOAT = 3, LWT_VINT = 5 };

// An integer, a position, an item identifier or a pointer (event callback,
// callback data): one pointer-sized word.
typedef struct {
    int type;           // LWT_INTEGER
    intptr_t value;
} LWValInt;

// Three integers (a colour: red, green, blue).
typedef struct {
    int type;           // LWT_VINT
    int value[3];
} LWValIVector;

// A double, at the next 8-byte boundary after the tag.
typedef struct {
    int type;           // LWT_FLOAT
    double value;
} LWValFloat;

// Text: a get fills buf (bufLen bytes) zero-terminated; a set reads it.
typedef struct {
    int type;           // LWT_STRING
    char *buf;
    int bufLen;
} LWValString;

typedef union {
    int type;
    LWValInt intv;
    LWValIVector ivec;
    LWValFloat flt;
    LWValString str;
} LWValue;

// Control type codes, the first word of a control description.
enum {
    LWCTL_FILEBUTTON = 1,
    LWCTL_NUM = 2,
    LWCTL_FLOAT = 3,
    LWCTL_MINIRGB = 5,
    LWCTL_BOOL = 8,
    LWCTL_CHOICE = 9,   // "ChoiceControl" and "PopupControl"
    LWCTL_LWLIST = 16
};

// Control descriptions, one per shape of description.
typedef struct {
    int type;
} LWDescNone;                   // "NumControl", "FloatControl", "MiniRGBControl", "BoolButtonControl"

typedef struct {
    int type;
    const char **items;         // null-terminated entry texts
    int vertical;               // 0: entries side by side
} LWDescChoice;                 // "ChoiceControl"

typedef struct {
    int type;
    const char **items;         // null-terminated entry texts
} LWDescPopup;                  // "PopupControl"

typedef struct {
    int type;
    GlobalFunc *global;         // the host's global lookup
    int itemType;               // LWI_OBJECT, LWI_LIGHT or LWI_CAMERA
    void *itemFilter;           // null: every item of the type
    int reserved1;              // 0
    int reserved2;              // 0
} LWDescItemList;               // "LWListControl"

typedef struct {
    int type;
    int widthChars;             // width of the name field in characters
} LWDescFileButton;             // "FileButtonControl"

typedef union {
    int type;
    LWDescNone none;
    LWDescChoice choice;
    LWDescPopup popup;
    LWDescItemList itemList;
    LWDescFileButton fileButton;
} LWControlDesc;

// Control attribute codes.
enum {
    CTL_X = 0,
    CTL_Y = 1,
    CTL_W = 2,
    CTL_H = 3,
    CTL_VALUE = 4,
    CTL_LABELWIDTH = 9,
    CTL_EVENT = 14,
    CTL_USERDATA = 16
};

// Panel attribute codes and flags.
enum { PAN_H = 3 };
enum { PANF_BLOCKING = 1, PANF_CANCEL = 2 };   // open(panel, 3): modal with OK and Cancel
enum { DR_REFRESH = 3 };

// Event callback of a control: the control and its CTL_USERDATA.
typedef void LWCtlEventFunc(LWControl *control, void *data);

// A control: its own draw, get and set, and the services' private data.
struct LWControl {
    void (*draw)(LWControl *control, int mode);
    void (*get)(LWControl *control, int attribute, LWValue *value);
    void (*set)(LWControl *control, int attribute, LWValue *value);
    void *priv;
};

// "LWPanelServices", in the order of its operations.
typedef struct {
    LWPanelID (*create)(const char *title, void *data);                       // 1
    void (*destroy)(LWPanelID panel);                                          // 2
    int (*open)(LWPanelID panel, int flags);                                   // 3
    int (*handle)(LWPanelID panel, int flags);                                 // 4
    void (*draw)(LWPanelID panel, int mode);                                   // 5
    void (*close)(LWPanelID panel);                                            // 6
    void (*get)(LWPanelID panel, int attribute, void *value);                  // 7
    void (*set)(LWPanelID panel, int attribute, void *value);                  // 8
    LWControl *(*addControl)(LWPanelID panel, const char *typeName,
                             LWControlDesc *desc, const char *label);          // 9
    LWControl *(*nextControl)(LWPanelID panel, LWControl *control);            // 10
} LWPanelFuncs;

#ifdef __cplusplus
}
#endif

#endif
