#ifndef QB_FILTER_HOST_H
#define QB_FILTER_HOST_H
/*
 * The filter plug-in interface of Umbrix hosts: the records a host hands a
 * filter plug-in with each selector, the callback suites it offers and the
 * codes both sides speak. Plain C, so a host in any language can drive it.
 *
 * The layout is our own and versioned by `recordSize`: a plug-in refuses a
 * record smaller than the one it was built against. It makes no claim of
 * binary compatibility with any other application's plug-in interface.
 *
 * Conventions:
 *  - Rectangles are top, left, bottom, right; bottom and right exclusive.
 *  - Fixed values are signed 16.16 fixed point (1.0 = 0x10000).
 *  - Handles are opaque blocks of memory owned by the host; the plug-in
 *    reaches their bytes only between lock and unlock.
 *  - Every callback runs on the host's main thread, the one that called the
 *    entry point.
 */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int16_t QBErr;
typedef int32_t QBFixed;
typedef uint8_t QBBoolean;
typedef uint32_t QBFourCC;
typedef struct QBOpaqueHandle* QBHandle;
typedef void* QBReadDescriptorToken;
typedef void* QBWriteDescriptorToken;

#define QB_FOURCC(a, b, c, d) \
    (((uint32_t)(uint8_t)(a) << 24) | ((uint32_t)(uint8_t)(b) << 16) | \
     ((uint32_t)(uint8_t)(c) << 8) | (uint32_t)(uint8_t)(d))

#define QB_FILTER_INTERFACE_VERSION 1

/* Selectors, the first argument of the entry point. */
enum {
    filterSelectorAbout = 0,
    filterSelectorParameters = 1,
    filterSelectorPrepare = 2,
    filterSelectorStart = 3,
    filterSelectorContinue = 4,
    filterSelectorFinish = 5
};

/* Result codes. */
enum {
    noErr = 0,
    memFullErr = -108,
    userCanceledErr = -128,
    filterBadParameters = -30100,
    /* a descriptor holds a key the reader did not ask for */
    descriptorUnexpectedKeyErr = -19,
    /* the host cannot open a descriptor for writing */
    descriptorWriteErr = -1715
};

/* Dialog rules of scripting: `playInfo` says whether a replayed step shows
 * its dialog (only plugInDialogDisplay does); `recordInfo` what a recorded
 * step lets the user choose. */
enum {
    plugInDialogOptional = 0,
    plugInDialogDisplay = 1,
    plugInDialogDontDisplay = 2,
    plugInDialogSilent = 3
};

/* Image modes a host reports in `imageMode`. */
enum {
    qbImageModeRGBColor = 3, /* RGB, 8 bits a sample */
    qbImageModeRGB48 = 11    /* RGB, 16 bits a sample (0..32768) */
};

/* Properties a host answers through getProperty. */
#define qbPropertySignature QB_FOURCC('8', 'B', 'I', 'M')
#define qbPropertyPlayInProgress QB_FOURCC('p', 'l', 'i', 'p') /* simple: non-zero while a script plays */
#define qbPropertyTitle QB_FOURCC('t', 'i', 't', 'l') /* complex: the document title, Mac OS Roman bytes */

typedef struct QBRect16 {
    int16_t top, left, bottom, right;
} QBRect16;

typedef struct QBVRect {
    int32_t top, left, bottom, right;
} QBVRect;

typedef struct QBHandleProcs {
    /* A new handle of `size` bytes, or null when the host has no memory. */
    QBHandle (*newHandle)(int32_t size);
    void (*disposeHandle)(QBHandle h);
    int32_t (*getSize)(QBHandle h);
    /* The handle's bytes, valid until unlock; null when it cannot be locked. */
    char* (*lock)(QBHandle h, QBBoolean moveHigh);
    void (*unlock)(QBHandle h);
} QBHandleProcs;

typedef struct QBPropertyProcs {
    /* A simple property comes back in *simpleProperty, a complex one as a new
     * handle in *complexProperty that the caller disposes of. */
    QBErr (*getProperty)(QBFourCC signature, QBFourCC key, int32_t index,
                         intptr_t* simpleProperty, QBHandle* complexProperty);
} QBPropertyProcs;

typedef struct QBReadDescriptorProcs {
    /* keyArray ends with 0. Null when the descriptor cannot be read. */
    QBReadDescriptorToken (*openReadDescriptor)(QBHandle descriptor, const QBFourCC* keyArray);
    /* The next entry's key, type and flags; false after the last. */
    QBBoolean (*getKey)(QBReadDescriptorToken token, QBFourCC* key, QBFourCC* type, int32_t* flags);
    /* The current entry's alias value as a new handle the caller disposes of. */
    QBErr (*getAlias)(QBReadDescriptorToken token, QBHandle* alias);
    QBErr (*closeReadDescriptor)(QBReadDescriptorToken token);
} QBReadDescriptorProcs;

typedef struct QBWriteDescriptorProcs {
    QBWriteDescriptorToken (*openWriteDescriptor)(void);
    QBErr (*putAlias)(QBWriteDescriptorToken token, QBFourCC key, QBHandle alias);
    /* Ends writing; the finished descriptor comes back as a new handle. */
    QBErr (*closeWriteDescriptor)(QBWriteDescriptorToken token, QBHandle* descriptor);
} QBWriteDescriptorProcs;

typedef struct QBDescriptorParameters {
    int16_t playInfo;
    int16_t recordInfo;
    QBHandle descriptor;
    QBReadDescriptorProcs* readDescriptorProcs;
    QBWriteDescriptorProcs* writeDescriptorProcs;
} QBDescriptorParameters;

/* 32-bit coordinates. A plug-in that sets PluginUsing32BitCoordinates reads
 * and writes these rectangles instead of the 16-bit ones of the record. */
typedef struct QBBigDocument {
    QBVRect filterRect32;
    QBVRect inRect32;
    QBVRect outRect32;
    QBVRect maskRect32;
    int32_t PluginUsing32BitCoordinates;
} QBBigDocument;

typedef struct QBFilterRecord {
    uint32_t recordSize;       /* sizeof(QBFilterRecord) of the host */
    uint16_t interfaceVersion; /* QB_FILTER_INTERFACE_VERSION */

    /* Handle and rectangles. The parameters handle belongs to the plug-in
     * and is kept by the host between runs. */
    QBHandle parameters;
    QBRect16 filterRect;
    QBRect16 inRect;
    QBRect16 outRect;
    QBRect16 maskRect;

    /* Planes and rates of the next advanceState. */
    int16_t inLoPlane, inHiPlane;
    int16_t outLoPlane, outHiPlane;
    QBFixed inputRate;
    QBFixed maskRate;

    /* Data. advanceState serves inData for inRect and planes
     * inLoPlane..inHiPlane (samples interleaved when several), maskData for
     * maskRect, and outData for outRect pre-filled with the current values;
     * outData is taken back into the document at the next advanceState and
     * when the selector returns. */
    QBErr (*advanceState)(void);
    void* inData;
    int32_t inRowBytes;
    void* outData;
    int32_t outRowBytes;
    QBBoolean haveMask;
    void* maskData; /* one byte a pixel, 0 = not selected */
    int32_t maskRowBytes;

    /* Document. */
    int16_t outTileHeight, outTileWidth;
    int16_t imageMode;
    int16_t planes;
    int32_t depth; /* bits a sample: 8, 16 or 32 */

    /* Callbacks and colour. */
    void (*progressProc)(int32_t done, int32_t total);
    QBBoolean (*abortProc)(void);
    QBBoolean canUseICCProfiles;
    QBHandle iCCprofileData;
    int32_t iCCprofileSize;

    /* Memory and resolution. */
    int32_t bufferSpace;
    int32_t maxSpace;
    QBFixed imageHRes;
    QBFixed imageVRes;

    /* Suites. */
    QBHandleProcs* handleProcs;
    QBPropertyProcs* propertyProcs;
    QBDescriptorParameters* descriptorParameters;
    QBBigDocument* bigDocumentData;
} QBFilterRecord;

/* The record of the About selector. */
typedef struct QBAboutRecord {
    uint32_t recordSize;
    uint16_t interfaceVersion;
    void* parentWindow; /* the host's window to centre on, or null */
} QBAboutRecord;

/* The one entry point a filter plug-in exports, called once per selector.
 * record: a QBFilterRecord*, or a QBAboutRecord* for filterSelectorAbout.
 * data: a pointer-sized slot the host keeps for the plug-in between calls.
 * result: the plug-in's result code (the host sets it to noErr first). */
typedef void (*QBPluginEntry)(int16_t selector, void* record, intptr_t* data, int16_t* result);
#define QB_PLUGIN_ENTRY_NAME "PluginMain"

#ifdef __cplusplus
}
#endif

#endif /* QB_FILTER_HOST_H */
