// MoravDialogs: ready-made dialogs for a CAD application (Qt 6 Widgets underneath).
//
// The host owns every record, string and list; the library writes results into them. All calls
// and every call-back run on the host's GUI thread, inside the dialog call that caused them.
//
// 64-bit layout: the integer fields keep their 32-bit sizes (int32_t/uint32_t), but pointers,
// handles and call-backs are 8 bytes and naturally aligned, so byte offsets differ from the
// 32-bit tables. The static_asserts at the end of this file pin the layout this build uses.
//
// A window argument is the parent QWidget* (or null). A palette is an opaque pointer that the
// library hands back and otherwise ignores: Linux has no palettes.
#pragma once

#include <stddef.h>
#include <stdint.h>

#if defined(MORAVDIALOGS_BUILD)
#define MD_API __attribute__((visibility("default")))
#else
#define MD_API
#endif

#ifdef __cplusplus
class QWidget;
typedef QWidget* MD_HWND;
#else
typedef struct QWidget* MD_HWND;
#endif
typedef void* MD_HPALETTE;
typedef uint32_t MD_COLORREF;  // byte 0 red, byte 1 green, byte 2 blue, top byte kept as given

typedef struct MD_RECT {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
} MD_RECT;

// Layer states and the flag bits of tagLAYERITEM_DLL::flags.
enum {
    LAYER_ON = 0,
    LAYER_OFF = 1,
    LAYER_LOCKED = 2,
};
enum {
    LAYER_HAS_OBJECTS = 0x08,
    LAYER_DELETED = 0x20,
    LAYER_CURRENT = 0x40,
    LAYER_SELECTED = 0x100,
    LAYER_LISTED = 0x200,
};

typedef struct tagLAYERITEM_DLL {
    char name[256];  // NUL-terminated, at most 255 characters
    int32_t state;   // LAYER_ON, LAYER_OFF, LAYER_LOCKED; anything else reads as on
    uint32_t flags;
    uint8_t red;
    uint8_t green;
    uint8_t blue;
    uint8_t padding;
} LAYERITEM_DLL;

typedef struct tagLAYERLIST_DLL {
    LAYERITEM_DLL* items;
    int32_t count;
    int32_t capacity;
    int32_t reserved;  // not read
    int32_t growBy;    // step by which the library raises the capacity it asks for
} LAYERLIST_DLL;

typedef struct tagLAYERDLG_DLL {
    LAYERLIST_DLL* layerList;  // required
    int32_t sortOrder;         // -1 none, 1..7
    int32_t showMode;          // 0..7, negative = none
    int32_t selectOnOpen;
    int (*chooseColor)(MD_HWND dialog, unsigned char* red, unsigned char* green,
                       unsigned char* blue);
    int (*applyChanges)(LAYERLIST_DLL* list);
    int32_t windowLeft;  // negative = centre on the screen
    int32_t windowTop;
    int32_t windowWidth;
    int32_t windowHeight;
    MD_HPALETTE palette;
    int (*growList)(LAYERLIST_DLL* list, int newCapacity);
    void (*onQueryNewPalette)(MD_HWND dialog);  // called when the dialog window is activated
    void (*remapLayers)(const int* map, int newCount);
    int32_t helpEnabled;
    char filterText[500];
    int32_t filterOn;
    int32_t filterOff;
    int32_t filterLocked;
    int32_t filterWithObjects;
    int32_t filterEmpty;
    void (*showHelp)(int context);  // 1 Edit Layers, 2 Show Filtered Layers, 3 colour chooser
    MD_COLORREF newLayerColor;
    int32_t reserved;
    int32_t applyEnabled;
} LAYERDLG_DLL;

typedef struct tagMD_OBJPROP_DLG {
    int32_t valid;
    int32_t objectCount;
    LAYERLIST_DLL* layerList;
    int32_t currentLayer;
    MD_COLORREF renderColor;
    char name[260];
    char texture[260];
    char bump[260];
    int32_t transparency;       // -1 varies, else 0..255
    int32_t highlight;          // -1 varies, 0 off, 1..100
    int32_t isoparmDensity;     // -2 varies, -1 off, else the density
    int32_t spotlightHardness;  // -2 not applicable, -1 varies, else 0..100
    int32_t noMaterial;
    MD_HPALETTE palette;
    int32_t colorValid;
    int32_t isoparmsApplicable;
    int32_t reserved;
    void (*onQueryNewPalette)(MD_HWND page);
    int (*applyChanges)(struct tagMD_OBJPROP_DLG* record);
    void (*matchProperties)(struct tagMD_OBJPROP_DLG* record, int bump, int renderColor, int layer,
                            int isoparmDensity, int highlight, int texture, int transparency,
                            int spotlightHardness);
    int (*chooseColor)(MD_HWND page, unsigned char* red, unsigned char* green, unsigned char* blue);
    void (*infoHelp)(void);
    int (*report)(const char* format, ...);  // set by the library
    void (*infoFill)(void);
    void (*showHelp)(int, int);
    int (*browse)(int kind, int, MD_HWND page, int, char* buffer);
} MD_OBJPROP_DLG;

typedef struct tagVIEWPORTPROP_DLG {
    int32_t valid;
    int32_t projection;  // 1 parallel, 2 perspective
    int32_t viewportWidth;
    int32_t viewportHeight;
    char backgroundBitmap[260];
    char title[500];
    double lensFactor;  // 12 / lens length in millimetres
    double camera[3];
    double target[3];
    int32_t hostData;  // required non-zero; not read
    void (*showHelp)(void);
    int (*pickCamera)(double point[3]);
    int (*pickTarget)(const double from[3], double point[3]);
} VIEWPORTPROP_DLG;

typedef struct tagREBUILD_DLG {
    void (*showHelp)(int, int);
    void (*preview)(struct tagREBUILD_DLG* record);
    void (*finished)(struct tagREBUILD_DLG* record);
    int (*idle)(void);
    int32_t result;  // 2 while open and after Cancel, 1 after OK
    int32_t currentPointsU;
    int32_t currentPointsV;
    int32_t currentDegreeU;
    int32_t currentDegreeV;
    int32_t curveCount;
    int32_t pointCount;
    int32_t degree;
    const int* curveFlags;
    int32_t reserved1[3];
    int32_t surfaceCount;
    int32_t pointCountU;
    int32_t pointCountV;
    int32_t degreeU;
    int32_t degreeV;
    const int* surfaceFlags;
    int32_t reserved2[4];
    int32_t deleteInput;
    int32_t currentLayer;
} REBUILD_DLG;

// File dialogs. The host's file-dialog record keeps its usual member order; only lpstrInitialDir
// and lpstrTitle are read. Paths use "/". Each function answers 1 after OK (the path buffer then
// holds the chosen path, NUL-terminated) and 0 after Cancel, for a null or empty buffer, or when
// no dialog can be shown.
typedef struct tagMD_OPENFILENAME {
    uint32_t lStructSize;
    MD_HWND hwndOwner;
    void* hInstance;
    const char* lpstrFilter;
    char* lpstrCustomFilter;
    uint32_t nMaxCustFilter;
    uint32_t nFilterIndex;
    char* lpstrFile;
    uint32_t nMaxFile;
    char* lpstrFileTitle;
    uint32_t nMaxFileTitle;
    const char* lpstrInitialDir;
    const char* lpstrTitle;
    uint32_t Flags;
    uint16_t nFileOffset;
    uint16_t nFileExtension;
    const char* lpstrDefExt;
    intptr_t lCustData;
    void* lpfnHook;
    const char* lpTemplateName;
} MD_OPENFILENAME;

#ifdef __cplusplus
extern "C" {
#endif
// path: in, a suggested path (read up to length bytes); out, the chosen one. A path that would
// not fit is refused in the dialog, which stays open.
MD_API int getBitmapFileName(const MD_OPENFILENAME* host, int open, char* path, unsigned length,
                             MD_HWND parent, int noPreview);
MD_API int getMoravOpenFileName(const MD_OPENFILENAME* host, int open, char* path, int length,
                                MD_HWND parent, int noPreview);
// Always a save dialog. saveSmall and second may be null; a negative saveSmall shows no box.
MD_API int getMoravSaveFileName(const MD_OPENFILENAME* host, char* path, int length,
                                int* saveSmall, int* second, MD_HWND parent, int noPreview,
                                int modelsOnly);
#ifdef __cplusplus
}  // extern "C"
#endif

#ifdef __cplusplus
extern "C" {
#endif

MD_API int mdInitLayerDlgDll(LAYERDLG_DLL* record);
// 1 OK, 2 Cancel, 0 By Object, -1 when the dialog could not be created.
MD_API int mdLayerControlDialog(LAYERDLG_DLL* record);
MD_API int mdIsSystemLayer(const char* name);

MD_API int mdInitObjPropDlg(
    MD_OBJPROP_DLG* record, int objectCount, LAYERLIST_DLL* layerList, int currentLayer,
    int (*applyChanges)(MD_OBJPROP_DLG*),
    void (*matchProperties)(MD_OBJPROP_DLG*, int, int, int, int, int, int, int, int),
    MD_HPALETTE palette, void (*onQueryNewPalette)(MD_HWND),
    int (*chooseColor)(MD_HWND, unsigned char*, unsigned char*, unsigned char*),
    void (*infoHelp)(void), void (*infoFill)(void), void (*showHelp)(int, int),
    int (*browse)(int, int, MD_HWND, int, char*), int colorValid, MD_COLORREF renderColor,
    const char* name, const char* texture, const char* bump, int transparency, int highlight,
    int isoparmsApplicable, int isoparmDensity, int spotlightHardness, int noMaterial);
MD_API int mdObjPropDlg(MD_OBJPROP_DLG* record);

MD_API int mdInitVPortPropDlg(VIEWPORTPROP_DLG* record, int hostData, int projection,
                              const int* size, const char* backgroundBitmap, const char* title,
                              double lensFactor, const double* camera, const double* target,
                              void (*showHelp)(void), int (*pickCamera)(double*),
                              int (*pickTarget)(const double*, double*));
MD_API int mdViewPortPropDlg(VIEWPORTPROP_DLG* record);

MD_API int mdVamoDlg(REBUILD_DLG* record);

#ifdef __cplusplus
}  // extern "C"

// Classes the host derives from. Virtual operations are declared in their fixed slot order.

class MD_API CMvDlgFlavors {
  public:
    CMvDlgFlavors();
    CMvDlgFlavors(const CMvDlgFlavors& other);
    CMvDlgFlavors& operator=(const CMvDlgFlavors& other);
    virtual ~CMvDlgFlavors();
    virtual const char* GetFlavor(int index) = 0;  // null ends the list

    // 1 and the chosen text in buffer on OK, 0 on Cancel, -1 when nothing could be shown.
    int GetFlavorFromList(MD_HWND parent, const char* title, char* buffer, int bufferLength,
                          int listStyle);
};

class MD_API CMvDlgSelLayers {
  public:
    CMvDlgSelLayers();
    CMvDlgSelLayers(const CMvDlgSelLayers& other);
    CMvDlgSelLayers& operator=(const CMvDlgSelLayers& other);
    virtual ~CMvDlgSelLayers();
    virtual const char* GetLayer(int index, int* color, int* offered) = 0;
    virtual void SetSelectedCount(int count) = 0;
    virtual void SetSelectedLayer(int position, int layerIndex) = 0;
    virtual void OnQueryNewPalette(MD_HWND dialog);

    // 0 after OK or Cancel (the choice arrives through SetSelected*), -1 when refused.
    int SelectLayers(MD_HWND parent, const char* title, int layerCount, int currentLayer,
                     MD_HPALETTE palette, int listStyle);

  protected:
    int layerCount;
    int currentLayer;
    const char* title;
    int listStyle;
    MD_HPALETTE palette;
};

class MD_API CMvDlgUndo {
  public:
    CMvDlgUndo();
    CMvDlgUndo(const CMvDlgUndo& other);
    CMvDlgUndo& operator=(const CMvDlgUndo& other);
    virtual ~CMvDlgUndo();
    virtual const char* GetUndoTitle(int index) = 0;  // null ends the list
    virtual int GetActiveHeaderString(int undoIndex, int line, char* buffer,
                                      int bufferLength) const;
    virtual int GetUndoHeaderString(int undoIndex, int line, char* buffer, int bufferLength) const;

    // Number of latest steps chosen; 0 on Cancel, -1 when the dialog could not be created.
    int GetUndoCount(const char* title, MD_HWND parent);
    void DisplayUndoTree(const char* title, MD_HWND parent);

  protected:
    int hostValue;  // copied, never read
};

class CReportRichEdit;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class MD_API CMvHydroStaticDlg {
  public:
    CMvHydroStaticDlg();
    CMvHydroStaticDlg(const CMvHydroStaticDlg& other);
    CMvHydroStaticDlg& operator=(const CMvHydroStaticDlg& other);
    ~CMvHydroStaticDlg();  // not virtual: the slot table starts with PrintReport
    virtual void PrintReport() = 0;
    virtual void GetDefaultFileName(char* buffer) = 0;  // 260-byte buffer
    virtual void SaveWindowRect(MD_RECT rect) = 0;
    virtual void SaveReport(const char* path) = 0;
    virtual void DisplayHelp() = 0;

    int DoModal(MD_HWND parent);

  protected:
    int printf(const char* format, ...) __attribute__((format(printf, 2, 3)));

    CReportRichEdit* reportControl;  // set only while the dialog is open
    MD_RECT savedWindowRect;
};
#pragma GCC diagnostic pop

// The library calls none of these operations; their slots are kept for the host's overrides.
class MD_API CPickObjectsDlg {
  public:
    CPickObjectsDlg();
    CPickObjectsDlg(const CPickObjectsDlg& other);
    CPickObjectsDlg& operator=(const CPickObjectsDlg& other);
    virtual ~CPickObjectsDlg();
    virtual int hostOperation1() = 0;
    virtual int hostOperation2() = 0;
    virtual int hostOperation3() = 0;
    virtual int hostOperation4() = 0;
    virtual int hostOperation5() = 0;
    virtual int hostOperation6() = 0;
    virtual int hostOperation7() = 0;
    virtual int hostOperation8() = 0;
    virtual int hostOperation9() = 0;

    // 1 when the Filter Select sheet was closed with OK, else 0 (-1: could not be created).
    int DoModal(MD_HWND parent);
};

// The library's application object: one static instance, whose members the md* functions call.
class MD_API CMoravDialogsApp {
  public:
    CMoravDialogsApp();
    int LayerControlDialog(LAYERDLG_DLL* record);
    int ObjPropDlg(MD_OBJPROP_DLG* record);
};

#include "iges_options.h"

#define MD_STATIC_ASSERT static_assert
#else
#define MD_STATIC_ASSERT _Static_assert
#endif  // __cplusplus

#if UINTPTR_MAX == 0xffffffffffffffffu
MD_STATIC_ASSERT(sizeof(LAYERITEM_DLL) == 268, "tagLAYERITEM_DLL layout");
MD_STATIC_ASSERT(offsetof(LAYERITEM_DLL, state) == 256 && offsetof(LAYERITEM_DLL, flags) == 260 &&
                     offsetof(LAYERITEM_DLL, red) == 264,
                 "tagLAYERITEM_DLL layout");
MD_STATIC_ASSERT(sizeof(LAYERLIST_DLL) == 24 && offsetof(LAYERLIST_DLL, count) == 8 &&
                     offsetof(LAYERLIST_DLL, growBy) == 20,
                 "tagLAYERLIST_DLL layout");
MD_STATIC_ASSERT(sizeof(LAYERDLG_DLL) == 640, "tagLAYERDLG_DLL size");
MD_STATIC_ASSERT(
    offsetof(LAYERDLG_DLL, sortOrder) == 8 && offsetof(LAYERDLG_DLL, chooseColor) == 24 &&
        offsetof(LAYERDLG_DLL, windowLeft) == 40 && offsetof(LAYERDLG_DLL, palette) == 56 &&
        offsetof(LAYERDLG_DLL, remapLayers) == 80 && offsetof(LAYERDLG_DLL, helpEnabled) == 88 &&
        offsetof(LAYERDLG_DLL, filterText) == 92 && offsetof(LAYERDLG_DLL, filterOn) == 592 &&
        offsetof(LAYERDLG_DLL, showHelp) == 616 && offsetof(LAYERDLG_DLL, newLayerColor) == 624 &&
        offsetof(LAYERDLG_DLL, applyEnabled) == 632,
    "tagLAYERDLG_DLL layout");
MD_STATIC_ASSERT(sizeof(MD_OBJPROP_DLG) == 920, "tagMD_OBJPROP_DLG size");
MD_STATIC_ASSERT(offsetof(MD_OBJPROP_DLG, layerList) == 8 && offsetof(MD_OBJPROP_DLG, name) == 24 &&
                     offsetof(MD_OBJPROP_DLG, transparency) == 804 &&
                     offsetof(MD_OBJPROP_DLG, palette) == 824 &&
                     offsetof(MD_OBJPROP_DLG, reserved) == 840 &&
                     offsetof(MD_OBJPROP_DLG, onQueryNewPalette) == 848 &&
                     offsetof(MD_OBJPROP_DLG, report) == 888 &&
                     offsetof(MD_OBJPROP_DLG, browse) == 912,
                 "tagMD_OBJPROP_DLG layout");
MD_STATIC_ASSERT(sizeof(VIEWPORTPROP_DLG) == 864 && offsetof(VIEWPORTPROP_DLG, title) == 276 &&
                     offsetof(VIEWPORTPROP_DLG, lensFactor) == 776 &&
                     offsetof(VIEWPORTPROP_DLG, hostData) == 832 &&
                     offsetof(VIEWPORTPROP_DLG, showHelp) == 840,
                 "tagVIEWPORTPROP_DLG layout");
MD_STATIC_ASSERT(sizeof(REBUILD_DLG) == 136 && offsetof(REBUILD_DLG, result) == 32 &&
                     offsetof(REBUILD_DLG, curveFlags) == 64 &&
                     offsetof(REBUILD_DLG, surfaceCount) == 84 &&
                     offsetof(REBUILD_DLG, surfaceFlags) == 104 &&
                     offsetof(REBUILD_DLG, deleteInput) == 128,
                 "tagREBUILD_DLG layout");
MD_STATIC_ASSERT(sizeof(MD_RECT) == 16, "RECT layout");
MD_STATIC_ASSERT(sizeof(MD_OPENFILENAME) == 136 &&
                     offsetof(MD_OPENFILENAME, lpstrInitialDir) == 80 &&
                     offsetof(MD_OPENFILENAME, lpstrTitle) == 88,
                 "tagMD_OPENFILENAME layout");
#endif
