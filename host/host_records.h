// The host's object and record types as the wrapper family sees them. Most are opaque: the
// wrappers only pass their addresses on. Where a wrapper reads or rewrites a word of a record, that
// word is laid out here at the host's offset and the rest is kept as the host's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/host_types.h"

// Objects the host hands out and takes back.
struct MIVOobjectStruct;
struct MIVOclassRefStruct;
struct MIVOcontrolInstanceStruct;
struct MIVOwindowStruct;
struct MIVOgraphicsStruct;
struct MIVOfontStyle;
struct MIVOpictureStruct;
struct MIVOpictureDescription;
struct MIVOsoundStruct;
struct MIVOsoundDescription;
struct MIVOsocketStruct;
struct MIVOarrayStruct;
struct MIVOintArrayStruct;
struct MIVOstringArrayStruct;
struct MIVOobjectArrayStruct;
struct MIVOfolderItemStruct;
struct MIVOmemoryBlockStruct;
struct MIVOdbDatabaseStruct;
struct MIVOdbCursorStruct;
struct dbDatabase;
struct dbCursor;
namespace KJ {
struct Rect;
}

// Records a plug-in fills in and registers.
struct MIVOstructure;
struct MIVOenum;
struct MIVOdbEngineDefinition;
struct MIVOdbTableDefinition;
struct MIVOdbCursorDefinition;
struct MIVODatabaseConnectionDefinition;

// 32-bit codes passed by value; enums so that they keep their own names in the exported signatures.
enum MIVOArrayType : int32_t {};
enum KJPixelType : int32_t {};

// Callbacks the plug-in hands to the host. Named so that the wrapper table can list them as types.
using MIVOBackgroundTask = void (*)(void* data);
using MIVODataSourceInterfaceProc = void (*)();
using MIVODataSourceOpener = MIVOdbDatabaseStruct* (*)(char* path, int pathLength);

// A method record in the layout of hosts older than 5.9: no flag word, 12 bytes per record.
struct MIVOmethodDefinitionV6 {
  void* routine;
  void* setter;
  const char* declaration;
};
static_assert(sizeof(MIVOmethodDefinitionV6) == 12 && offsetof(MIVOmethodDefinitionV6, declaration) == 8);

// A class, 25 words. `methods` may be rewritten into the old layout when the class is registered
// with an old host; `methodCount` stays as it was.
struct MIVOclassDefinition {
  uint32_t hostWords1to4[4];
  uint32_t dataOffset;  // where the class's own data starts inside each of its objects
  uint32_t hostWords6to9[4];
  MIVOmethodDefinition* methods;
  int32_t methodCount;
  uint32_t hostWords12to20[9];
  uint32_t flags;  // kMIVOConsoleSafe among others
  uint32_t hostWords22to25[4];
};
static_assert(sizeof(MIVOclassDefinition) == 25 * 4 && offsetof(MIVOclassDefinition, dataOffset) == 4 * 4 &&
              offsetof(MIVOclassDefinition, methods) == 9 * 4 &&
              offsetof(MIVOclassDefinition, methodCount) == 10 * 4 &&
              offsetof(MIVOclassDefinition, flags) == 20 * 4);

// A control, up to the last word the wrappers use; the host's record may go on beyond it.
struct MIVOcontrol {
  uint32_t hostWords1to10[10];
  MIVOmethodDefinition* methods;
  int32_t methodCount;
  uint32_t hostWords13to15[3];
  uint32_t dataOffset;  // where the control's own data starts inside each of its instances
};
static_assert(offsetof(MIVOcontrol, methods) == 10 * 4 && offsetof(MIVOcontrol, methodCount) == 11 * 4 &&
              offsetof(MIVOcontrol, dataOffset) == 15 * 4);

// An interface, up to its method table; the module record (host/host_types.h) has its table at the
// same words.
struct MIVOinterfaceDefinition {
  uint32_t hostWords1to2[2];
  MIVOmethodDefinition* methods;
  int32_t methodCount;
};
static_assert(offsetof(MIVOinterfaceDefinition, methods) == 2 * 4 &&
              offsetof(MIVOinterfaceDefinition, methodCount) == 3 * 4);

// An event as the host passes it to a control. Its routines take the second word, the host's own
// event object, in place of the record.
struct MIVOevent {
  uint32_t hostWord1;
  void* hostEvent;
};
static_assert(offsetof(MIVOevent, hostEvent) == 4);
