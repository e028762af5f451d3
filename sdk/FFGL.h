// FFGL 2.x binary interface: function codes, return values and the structs
// that cross the plugMain boundary. Layouts are the x86-64 natural ones.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(_WIN32)
// Calling convention of the entry point on Windows. 64-bit Windows compilers ignore __stdcall, so
// it only changes 32-bit x86 code.
#define FF_CALL __stdcall
#define FF_EXPORT extern "C" __declspec(dllexport)
#else
#define FF_CALL
// extern "C" keeps the exported name unmangled. Default visibility exports the symbol even when
// the library is built with hidden symbols.
#define FF_EXPORT extern "C" __attribute__((visibility("default")))
#endif

typedef uint32_t FFUInt32;
typedef uint32_t FFResult;

// One argument or result slot: a 32-bit number, a pointer, or a float's bits (see ffFloatBits).
// Which member holds meaning depends on the call.
union FFMixed {
    uint32_t UIntValue;
    void* PointerValue;
};

// Return values.
constexpr FFResult FF_SUCCESS = 0;
// FF_FAIL has every bit set. FF_SUCCESS, FF_FALSE and FF_UNSUPPORTED are all 0, and FF_TRUE equals
// FF_SUPPORTED, so a result can only be read knowing which function returned it.
constexpr FFResult FF_FAIL = 0xFFFFFFFFu;
constexpr FFResult FF_TRUE = 1;
constexpr FFResult FF_FALSE = 0;
constexpr FFResult FF_SUPPORTED = 1;
constexpr FFResult FF_UNSUPPORTED = 0;

// Plugin types.
constexpr uint32_t FF_EFFECT = 0;
constexpr uint32_t FF_SOURCE = 1;
constexpr uint32_t FF_MIXER = 2;

// Function codes.
enum FFFunctionCode : uint32_t {
    // The values are fixed by the binary interface and are not contiguous: 24 to 30 and 43 to 44
    // have no name here.
    FF_GET_INFO = 0,
    FF_INITIALISE_V1_RETIRED = 1,
    FF_DEINITIALISE = 2,
    FF_PROCESS_FRAME_RETIRED = 3,
    FF_GET_NUM_PARAMETERS = 4,
    FF_GET_PARAMETER_NAME = 5,
    FF_GET_PARAMETER_DEFAULT = 6,
    FF_GET_PARAMETER_DISPLAY = 7,
    FF_SET_PARAMETER = 8,
    FF_GET_PARAMETER = 9,
    FF_GET_PLUGIN_CAPS = 10,
    FF_INSTANTIATE_RETIRED = 11,
    FF_DEINSTANTIATE_RETIRED = 12,
    FF_GET_EXTENDED_INFO = 13,
    FF_PROCESS_FRAME_COPY_RETIRED = 14,
    FF_GET_PARAMETER_TYPE = 15,
    FF_GET_INPUT_STATUS = 16,
    FF_PROCESS_OPENGL = 17,
    FF_INSTANTIATE_GL = 18,
    FF_DEINSTANTIATE_GL = 19,
    FF_SET_TIME = 20,
    FF_CONNECT = 21,
    FF_DISCONNECT = 22,
    FF_RESIZE = 23,
    FF_GET_NUM_PARAMETER_ELEMENTS = 31,
    FF_GET_PARAMETER_USAGE = 32,
    FF_GET_PLUGIN_SHORT_NAME = 33,
    FF_INITIALISE_V2 = 34,
    FF_GET_PARAMETER_ELEMENT_NAME = 35,
    FF_GET_PARAMETER_ELEMENT_VALUE = 36,
    FF_SET_PARAMETER_ELEMENT_VALUE = 37,
    FF_SET_BEATINFO = 38,
    FF_SET_HOSTINFO = 39,
    FF_SET_SAMPLERATE = 40,
    FF_GET_RANGE = 41,
    FF_GET_THUMBNAIL = 42,
    FF_GET_PARAMETER_VISIBILITY = 45,
    FF_GET_PARAMETER_EVENTS = 46,
    FF_GET_NUM_ELEMENT_SEPARATORS = 47,
    FF_GET_SEPARATOR_ELEMENT_INDEX = 48,
    FF_ENABLE_PLUGIN_CAP = 49,
    FF_GET_PARAM_GROUP = 50,
    FF_GET_PARAM_DISPLAY_NAME = 51,
};

// Capability codes (FF_GET_PLUGIN_CAPS).
enum FFCapability : uint32_t {
    FF_CAP_SET_TIME = 5,
    FF_CAP_MINIMUM_INPUT_FRAMES = 10,
    FF_CAP_MAXIMUM_INPUT_FRAMES = 11,
    FF_CAP_TOP_LEFT_TEXTURE_ORIENTATION = 16,
};

// Parameter types.
enum FFParamType : uint32_t {
    FF_TYPE_BOOLEAN = 0,
    FF_TYPE_EVENT = 1,
    FF_TYPE_RED = 2,
    FF_TYPE_GREEN = 3,
    FF_TYPE_BLUE = 4,
    FF_TYPE_XPOS = 5,
    FF_TYPE_YPOS = 6,
    FF_TYPE_STANDARD = 10,
    FF_TYPE_OPTION = 11,
    FF_TYPE_BUFFER = 12,
    FF_TYPE_INTEGER = 13,
    FF_TYPE_FILE = 14,
    FF_TYPE_TEXT = 100,
    FF_TYPE_HUE = 200,
    FF_TYPE_SATURATION = 201,
    FF_TYPE_BRIGHTNESS = 202,
    FF_TYPE_ALPHA = 203,
};

// The ID and name are fixed-width arrays with no room kept for a terminator. The fields add up as
// 4 + 4 + 4 + 16 + 4 = 32 bytes, as asserted below.
struct PluginInfoStruct {
    uint32_t APIMajorVersion;
    uint32_t APIMinorVersion;
    char PluginUniqueID[4];
    char PluginName[16];
    uint32_t PluginType;
};

// On 64-bit targets the fields lay out as 4 + 4 + 8 + 8 + 4, then 4 bytes of padding, then 8, for
// the 40 asserted below.
struct PluginExtendedInfoStruct {
    uint32_t PluginMajorVersion;
    uint32_t PluginMinorVersion;
    const char* Description;
    const char* About;
    uint32_t FreeFrameExtendedDataSize;
    void* FreeFrameExtendedDataBlock;
};

struct FFGLViewportStruct {
    uint32_t x, y, width, height;
};

struct FFGLTextureStruct {
    uint32_t Width, Height;
    uint32_t HardwareWidth, HardwareHeight;
    uint32_t Handle;
};

// On 64-bit targets 4 bytes of padding follow numInputTextures so the pointer is 8-aligned, and 4
// more end the struct: 4 + 4 + 8 + 4 + 4 = 24.
struct ProcessOpenGLStruct {
    uint32_t numInputTextures;
    FFGLTextureStruct** inputTextures;
    uint32_t HostFBO;
};

// On 64-bit targets 4 bytes of padding follow ParameterNumber: 4 + 4 + 8 = 16.
struct SetParameterStruct {
    uint32_t ParameterNumber;
    FFMixed NewParameterValue;
};

struct SetBeatinfoStruct {
    float bpm;
    float barPhase;
};

struct SetHostinfoStruct {
    const char* name;
    const char* version;
};

struct RangeStruct {
    float min, max;
};

struct GetRangeStruct {
    uint32_t parameterNumber;
    RangeStruct range;
};

// Padded like ProcessOpenGLStruct on 64-bit targets: 4 + 4 + 8 + 4 + 4 = 24.
struct GetStringStruct {
    uint32_t parameterNumber;
    char* address;
    uint32_t maxToWrite;
};

struct GetParameterElementNameStruct {
    uint32_t ParameterNumber;
    uint32_t ElementNumber;
};

typedef GetParameterElementNameStruct GetParameterElementValueStruct;

struct SetParameterElementValueStruct {
    uint32_t ParameterNumber;
    uint32_t ElementNumber;
    FFMixed NewParameterValue;
};

struct GetThumbnailStruct {
    uint32_t width, height;
    void* rgba;
};

struct GetSeparatorElementIndexStruct {
    uint32_t ParameterNumber;
    uint32_t SeparatorIndex;
};

struct ParamEventStruct {
    uint32_t ParameterNumber;
    uint64_t eventFlags;
};

struct GetParamEventsStruct {
    uint32_t numEvents;
    ParamEventStruct* events;
};

// These asserts stop the build when a compiler's layout differs from the one expected across the
// plugMain boundary.
static_assert(sizeof(FFMixed) == sizeof(void*), "FFMixed is pointer sized");
static_assert(sizeof(PluginInfoStruct) == 32, "PluginInfoStruct layout");
static_assert(sizeof(FFGLViewportStruct) == 16, "FFGLViewportStruct layout");
static_assert(sizeof(FFGLTextureStruct) == 20, "FFGLTextureStruct layout");
static_assert(sizeof(GetRangeStruct) == 12, "GetRangeStruct layout");
#if UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
static_assert(sizeof(PluginExtendedInfoStruct) == 40, "PluginExtendedInfoStruct layout");
static_assert(sizeof(ProcessOpenGLStruct) == 24, "ProcessOpenGLStruct layout");
static_assert(sizeof(SetParameterStruct) == 16, "SetParameterStruct layout");
static_assert(sizeof(GetStringStruct) == 24, "GetStringStruct layout");
static_assert(sizeof(GetParamEventsStruct) == 16, "GetParamEventsStruct layout");
#endif

// Pointer type of the entry point: it takes a 32-bit code, one FFMixed input and an instance
// pointer, and returns an FFMixed.
typedef FFMixed(FF_CALL* FF_Main_FuncPtr)(uint32_t, FFMixed, void*);
typedef void (*FFLogCallback)(char*);

// Float values travel bit-copied in the low 32 bits of FFMixed.
inline uint32_t ffFloatBits(float f) {
    uint32_t u;
    static_assert(sizeof u == sizeof f, "float is 32 bits");
    // memcpy copies the bits without breaking strict aliasing. Example: 1.0f becomes 0x3F800000.
    std::memcpy(&u, &f, sizeof u);
    return u;
}
// The inverse of ffFloatBits, so a value survives the round trip bit for bit, NaN payloads
// included.
inline float ffBitsFloat(uint32_t u) {
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}
