// The VST 2 binary interface: the host record, its types, opcodes and flags, declared from the interface's published
// facts.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32) && !defined(_WIN64)
// On 32-bit x86 several calling conventions coexist and a compiler switch can change the default,
// so it is spelt out here. If host and plug-in disagreed, the stack would be corrupted on each
// call. Elsewhere the platform default serves.
#define VSTCALLBACK __cdecl
#else
#define VSTCALLBACK
#endif

using VstInt16 = std::int16_t;
using VstInt32 = std::int32_t;
using VstInt64 = std::int64_t;
using VstIntPtr = std::intptr_t;

// The function types below take an AEffect*, and the record itself holds pointers of those types,
// so the name has to exist first.
struct AEffect;

using audioMasterCallback = VstIntPtr(VSTCALLBACK*)(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                                    void* ptr, float opt);
using AEffectDispatcherProc = VstIntPtr(VSTCALLBACK*)(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                                      void* ptr, float opt);
using AEffectProcessProc = void(VSTCALLBACK*)(AEffect* effect, float** inputs, float** outputs, VstInt32 sampleFrames);
using AEffectProcessDoubleProc = void(VSTCALLBACK*)(AEffect* effect, double** inputs, double** outputs,
                                                    VstInt32 sampleFrames);
using AEffectSetParameterProc = void(VSTCALLBACK*)(AEffect* effect, VstInt32 index, float parameter);
using AEffectGetParameterProc = float(VSTCALLBACK*)(AEffect* effect, VstInt32 index);

// Four characters packed first-in-most-significant-byte, as the interface stores IDs.
constexpr VstInt32 vstFourCC(char a, char b, char c, char d) {
    // Each character goes through unsigned char first, because a negative char would sign-extend
    // and overwrite the bytes above it. The shifts are unsigned so that a first character of 0x80
    // or more does not overflow a signed value; the result is then negative.
    return static_cast<VstInt32>((static_cast<std::uint32_t>(static_cast<unsigned char>(a)) << 24) |
                                 (static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 16) |
                                 (static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 8) |
                                 static_cast<std::uint32_t>(static_cast<unsigned char>(d)));
}

// The bytes 0x56, 0x73, 0x74, 0x50 give 0x56737450.
constexpr VstInt32 kEffectMagic = vstFourCC('V', 's', 't', 'P');

#if defined(_WIN32)
#pragma pack(push, 8)
#endif

// Host and plug-in are built separately and share this record by address, so the order and width
// of the fields are the contract: none may be added, removed or reordered. The packing of 8 around
// it on Windows keeps a project-wide packing option from moving them.
struct AEffect {
    VstInt32 magic;
    AEffectDispatcherProc dispatcher;
    AEffectProcessProc process;
    AEffectSetParameterProc setParameter;
    AEffectGetParameterProc getParameter;
    VstInt32 numPrograms;
    VstInt32 numParams;
    VstInt32 numInputs;
    VstInt32 numOutputs;
    VstInt32 flags;
    VstIntPtr resvd1;
    VstIntPtr resvd2;
    VstInt32 initialDelay;
    VstInt32 realQualities;
    VstInt32 offQualities;
    float ioRatio;
    // The callbacks receive nothing but the AEffect*, so this is where a plug-in keeps the pointer
    // back to its own instance.
    void* object;
    void* user;
    VstInt32 uniqueID;
    VstInt32 version;
    AEffectProcessProc processReplacing;
    AEffectProcessDoubleProc processDoubleReplacing;
    // Fills the record up to its fixed size: from offset 136 to 192 in 64-bit builds, from 88 to
    // 144 in 32-bit ones.
    char future[56];
};

// The order is top, left, bottom, right, unlike CRect's left, top, right, bottom, so copy by name
// and not by position. A coordinate must fit 16 bits, at most 32767. AEffEditor::getRect hands out
// a pointer to one, so the rectangle has to outlive that call.
struct ERect {
    VstInt16 top;
    VstInt16 left;
    VstInt16 bottom;
    VstInt16 right;
};

// virt takes one VstVirtualKey code, while modifier takes an OR of VstModifierKey bits.
struct VstKeyCode {
    VstInt32 character;
    unsigned char virt;
    unsigned char modifier;
};

#if defined(_WIN32)
#pragma pack(pop)
#endif

// A wrong declaration would shift every field a host reads; these catch it at compile time.
static_assert(sizeof(ERect) == 8, "ERect is four 16-bit fields");
#if INTPTR_MAX == INT64_MAX
// Four bytes of padding follow magic to align the pointers: 8 + 4 * 8 for the pointers + 5 * 4 for
// the counts and flags = 60, padded to 64.
static_assert(offsetof(AEffect, resvd1) == 64, "64-bit AEffect layout");
static_assert(offsetof(AEffect, object) == 96, "64-bit AEffect layout");
static_assert(offsetof(AEffect, processReplacing) == 120, "64-bit AEffect layout");
static_assert(sizeof(AEffect) == 192, "64-bit AEffect size");
#else
// With 4-byte pointers nothing needs padding: 4 + 4 * 4 + 5 * 4 = 40.
static_assert(offsetof(AEffect, resvd1) == 40, "32-bit AEffect layout");
static_assert(offsetof(AEffect, object) == 64, "32-bit AEffect layout");
static_assert(offsetof(AEffect, processReplacing) == 80, "32-bit AEffect layout");
static_assert(sizeof(AEffect) == 144, "32-bit AEffect size");
#endif

// Single bits, combined by OR in AEffect::flags; an editor with replacing processing gives 1 | 16
// = 17. The values skip some bits, so a new name cannot simply take the next power of two.
enum VstAEffectFlags : VstInt32 {
    effFlagsHasEditor = 1,
    effFlagsHasClip = 2,
    effFlagsHasVu = 4,
    effFlagsCanMono = 8,
    effFlagsCanReplacing = 16,
    effFlagsProgramChunks = 32,
    effFlagsIsSynth = 256,
    effFlagsNoSoundInStop = 512,
    effFlagsCanDoubleReplacing = 4096,
};

// Requests from host to plug-in, passed as the dispatcher's opcode. The number is all that crosses
// the binary boundary, so none may be renumbered. What index, value, ptr and opt mean depends on
// the opcode.
enum AEffectOpcodes : VstInt32 {
    effOpen = 0,
    effClose = 1,
    effSetProgram = 2,
    effGetProgram = 3,
    effSetProgramName = 4,
    effGetProgramName = 5,
    effGetParamLabel = 6,
    effGetParamDisplay = 7,
    effGetParamName = 8,
    effGetVu = 9,
    effSetSampleRate = 10,
    effSetBlockSize = 11,
    effMainsChanged = 12,
    effEditGetRect = 13,
    effEditOpen = 14,
    effEditClose = 15,
    effEditDraw = 16,
    effEditMouse = 17,
    effEditKey = 18,
    effEditIdle = 19,
    effEditTop = 20,
    effEditSleep = 21,
    effIdentify = 22,
    effGetChunk = 23,
    effSetChunk = 24,
    effProcessEvents = 25,
    effCanBeAutomated = 26,
    effString2Parameter = 27,
    effGetNumProgramCategories = 28,
    effGetProgramNameIndexed = 29,
    effCopyProgram = 30,
    effConnectInput = 31,
    effConnectOutput = 32,
    effGetInputProperties = 33,
    effGetOutputProperties = 34,
    effGetPlugCategory = 35,
    effGetCurrentPosition = 36,
    effGetDestinationBuffer = 37,
    effOfflineNotify = 38,
    effOfflinePrepare = 39,
    effOfflineRun = 40,
    effProcessVarIo = 41,
    effSetSpeakerArrangement = 42,
    effSetBlockSizeAndSampleRate = 43,
    effSetBypass = 44,
    effGetEffectName = 45,
    effGetErrorText = 46,
    effGetVendorString = 47,
    effGetProductString = 48,
    effGetVendorVersion = 49,
    effVendorSpecific = 50,
    effCanDo = 51,
    effGetTailSize = 52,
    effIdle = 53,
    effGetIcon = 54,
    effSetViewPosition = 55,
    effGetParameterProperties = 56,
    effKeysRequired = 57,
    effGetVstVersion = 58,
    effEditKeyDown = 59,
    effEditKeyUp = 60,
    effSetEditKnobMode = 61,
    effGetMidiProgramName = 62,
    effGetCurrentMidiProgram = 63,
    effGetMidiProgramCategory = 64,
    effHasMidiProgramsChanged = 65,
    effGetMidiKeyName = 66,
    effBeginSetProgram = 67,
    effEndSetProgram = 68,
    effGetSpeakerArrangement = 69,
    effShellGetNextPlugin = 70,
    effStartProcess = 71,
    effStopProcess = 72,
    effSetTotalSampleToProcess = 73,
    effSetPanLaw = 74,
    effBeginLoadBank = 75,
    effBeginLoadProgram = 76,
    effSetProcessPrecision = 77,
    effGetNumMidiInputChannels = 78,
    effGetNumMidiOutputChannels = 79,
};

// Requests the other way, through audioMasterCallback. This is a separate number space: 0 is
// audioMasterAutomate here but effOpen for the dispatcher. The list has gaps, which is why each
// value is written out.
enum AudioMasterOpcodes : VstInt32 {
    audioMasterAutomate = 0,
    audioMasterVersion = 1,
    audioMasterCurrentId = 2,
    audioMasterIdle = 3,
    audioMasterGetTime = 7,
    audioMasterIOChanged = 13,
    audioMasterSizeWindow = 15,
    audioMasterGetSampleRate = 16,
    audioMasterGetBlockSize = 17,
    audioMasterGetCurrentProcessLevel = 23,
    audioMasterGetVendorString = 32,
    audioMasterGetProductString = 33,
    audioMasterCanDo = 37,
    audioMasterUpdateDisplay = 42,
    audioMasterBeginEdit = 43,
    audioMasterEndEdit = 44,
};

enum VstPlugCategory : VstInt32 {
    kPlugCategUnknown = 0,
    kPlugCategEffect = 1,
    kPlugCategSynth = 2,
    kPlugCategAnalysis = 3,
    kPlugCategMastering = 4,
    kPlugCategSpacializer = 5,
    kPlugCategRoomFx = 6,
    kPlugSurroundFx = 7,
    kPlugCategRestoration = 8,
    kPlugCategOfflineProcess = 9,
    kPlugCategShell = 10,
    kPlugCategGenerator = 11,
};

// String limits in characters, without the terminator.
enum VstStringConstants : VstInt32 {
    // A buffer for a full program name therefore needs 25 characters, and one for a parameter text
    // 9.
    kVstMaxProgNameLen = 24,
    kVstMaxParamStrLen = 8,
    kVstMaxVendorStrLen = 64,
    kVstMaxProductStrLen = 64,
    kVstMaxEffectNameLen = 32,
};

// Consecutive codes, not bits: 3 is VKEY_CLEAR, not VKEY_BACK with VKEY_TAB. The underlying type
// matches VstKeyCode::virt.
enum VstVirtualKey : unsigned char {
    VKEY_BACK = 1,
    VKEY_TAB = 2,
    VKEY_CLEAR = 3,
    VKEY_RETURN = 4,
    VKEY_PAUSE = 5,
    VKEY_ESCAPE = 6,
    VKEY_SPACE = 7,
    VKEY_NEXT = 8,
    VKEY_END = 9,
    VKEY_HOME = 10,
    VKEY_LEFT = 11,
    VKEY_UP = 12,
    VKEY_RIGHT = 13,
    VKEY_DOWN = 14,
    VKEY_PAGEUP = 15,
    VKEY_PAGEDOWN = 16,
};

// Bits that combine, so shift with control is 1 | 8 = 9. They differ from the view layer's
// MouseBits, where shift is 8 and control 16, so one set must be translated, never passed as the
// other.
enum VstModifierKey : unsigned char {
    MODIFIER_SHIFT = 1,
    MODIFIER_ALTERNATE = 2,
    MODIFIER_COMMAND = 4,
    MODIFIER_CONTROL = 8,
};
