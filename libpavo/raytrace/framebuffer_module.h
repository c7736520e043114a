#pragma once
/* The framebuffer window module: what the renderer asks of the window that shows its picture.
 * The module (pavo_framebuffer.so, built from platform/gl) is loaded with dlopen the first time
 * a frame goes to the "framebuffer" display, so that nothing else links GL or the window
 * system. Plain C, so that the module and the renderer share no C++ types or allocators; one
 * exported function hands out the table. Single-threaded: a window belongs to the thread that
 * opened it. */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Raised when the table changes incompatibly; a module of another version is refused. */
#define PAVO_FRAMEBUFFER_MODULE_VERSION 1
/* The one symbol the module exports. */
#define PAVO_FRAMEBUFFER_MODULE_ENTRY "pavoFramebufferModule"

typedef struct PavoFbWindow PavoFbWindow;

enum PavoFbEventKind {
    PAVO_FB_EVENT_KEY = 1,    /* a key press: printable keys as upper-case ASCII, Esc 27 */
    PAVO_FB_EVENT_CLOSE = 2,  /* the close box */
    PAVO_FB_EVENT_REPAINT = 3 /* the window system wants the picture drawn again */
};
#define PAVO_FB_KEY_ESCAPE 27

typedef struct PavoFbEvent {
    int kind; /* PavoFbEventKind */
    int key;  /* PAVO_FB_EVENT_KEY only */
} PavoFbEvent;

typedef struct PavoFramebufferModule {
    int version; /* PAVO_FRAMEBUFFER_MODULE_VERSION */
    /* A single-buffered window of width x height pixels at the top-left corner of the screen,
     * or with `offscreen` an off-screen target of that size. Null on failure, with the reason
     * in `error` (at most errorSize bytes with the terminating zero). */
    PavoFbWindow* (*open)(const char* title, int width, int height, int offscreen, char* error,
                          size_t errorSize);
    /* 1 for a window on the display, 0 for the off-screen target. */
    int (*isWindow)(const PavoFbWindow* w);
    /* The drawable size in pixels. */
    int (*width)(const PavoFbWindow* w);
    int (*height)(const PavoFbWindow* w);
    /* A new drawable size; 0 when it cannot be had. */
    int (*resize)(PavoFbWindow* w, int width, int height);
    /* Clears the drawable to black and shows it. */
    void (*clear)(PavoFbWindow* w);
    /* Draws an RGBA picture (rows top to bottom, 4 bytes a pixel) from the top-left corner,
     * each pixel zoom x zoom, and shows it. */
    void (*show)(PavoFbWindow* w, const uint8_t* rgba, int width, int height, int zoom);
    /* Handles what the window system has pending and queues its events, waiting up to
     * timeoutSeconds (> 0) for something to arrive. 0 once the window or the display is gone
     * (the off-screen target always answers 1). */
    int (*processEvents)(PavoFbWindow* w, double timeoutSeconds);
    /* Takes the oldest queued event: 1, or 0 when none is queued. */
    int (*nextEvent)(PavoFbWindow* w, PavoFbEvent* event);
    /* Reads the shown picture as RGBA bytes (width x height x 4, top row first): 1, or 0 when
     * nothing can be read. */
    int (*readPixels)(PavoFbWindow* w, uint8_t* rgba);
    /* Closes the window (or the target) and frees it; null is ignored. */
    void (*close)(PavoFbWindow* w);
} PavoFramebufferModule;

typedef const PavoFramebufferModule* (*PavoFramebufferModuleEntry)(void);

#ifdef __cplusplus
}
#endif
