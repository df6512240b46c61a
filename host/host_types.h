// Records and callback types of the host's plug-in interface, as the host lays them out.
// Everything here is 32-bit x86: every pointer, int, long and unsigned long is 4 bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#define QV_EXPORT __attribute__((visibility("default")))

static_assert(sizeof(void*) == 4 && sizeof(long) == 4, "the host interface is 32-bit x86");

// Maps the name of a host routine to its address, or null when the host has no such routine.
using MIVOResolver = void* (*)(const char* name);

// The host's reference to a TextEncoding object; the plug-in only passes it on.
using TextEncoding = void*;

// The sanitizer's check of `this` is off in the string accessors: a null record is what they are
// made for (see quorvane_detail::opaque).
#define QV_ACCEPTS_NULL_THIS __attribute__((no_sanitize("null", "object-size")))

namespace quorvane_detail {
// The accessors accept a null record. Calling a member function on null is outside the language,
// so a compiler may fold a plain `this == nullptr` test away, or load a field before the test since
// `this` is taken to be dereferenceable. The accessors test and read through the pointer this
// returns, whose origin an empty asm hides, so both the test and its order stay.
template <class T>
inline T* opaque(T* p) {
  asm("" : "+r"(p));
  return p;
}
inline constexpr char kEmptyCString[1] = {0};
inline constexpr unsigned char kEmptyPString[1] = {0};
}  // namespace quorvane_detail

// A host-owned, reference-counted string. The buffer holds one length byte, the text and a zero
// byte after the text. Only the buffer address and the byte length are ours to read.
struct MIVOstringStruct {
  uint32_t hostWord1;
  unsigned char* buffer;
  uint32_t hostWord3;
  uint32_t length;

  QV_EXPORT unsigned long Length();
  // For a null record: the constant empty text, which nobody may write into.
  QV_EXPORT char* CString();
  QV_EXPORT unsigned char* PString();
};
static_assert(offsetof(MIVOstringStruct, buffer) == 4 && offsetof(MIVOstringStruct, length) == 12 &&
              sizeof(MIVOstringStruct) == 16);

QV_ACCEPTS_NULL_THIS inline unsigned long MIVOstringStruct::Length() {
  const MIVOstringStruct* self = quorvane_detail::opaque(this);
  return self == nullptr ? 0 : self->length;
}
QV_ACCEPTS_NULL_THIS inline char* MIVOstringStruct::CString() {
  const MIVOstringStruct* self = quorvane_detail::opaque(this);
  return self == nullptr ? const_cast<char*>(quorvane_detail::kEmptyCString)
                         : reinterpret_cast<char*>(self->buffer + 1);
}
QV_ACCEPTS_NULL_THIS inline unsigned char* MIVOstringStruct::PString() {
  const MIVOstringStruct* self = quorvane_detail::opaque(this);
  return self == nullptr ? const_cast<unsigned char*>(quorvane_detail::kEmptyPString) : self->buffer;
}

// Unlike CString(), a null record gives null here, and then nothing is stored through lengthOut.
QV_EXPORT inline char* MIVOGetStringContents(MIVOstringStruct* s, unsigned int* lengthOut) {
  if (s == nullptr) return nullptr;
  if (lengthOut != nullptr) *lengthOut = s->length;
  return reinterpret_cast<char*>(s->buffer + 1);
}

// One global method: the routine the host calls, an unused setter, the declaration in the host
// language, and a flag word.
struct MIVOmethodDefinition {
  void* routine;
  void* setter;
  const char* declaration;
  uint32_t flags;
};
static_assert(sizeof(MIVOmethodDefinition) == 16 && offsetof(MIVOmethodDefinition, declaration) == 8 &&
              offsetof(MIVOmethodDefinition, flags) == 12);

// Console-safe: the method may run in an application without a user interface.
inline constexpr uint32_t kMIVOConsoleSafe = 4;

struct MIVOmoduleDefinition {
  uint32_t version;
  const char* name;
  MIVOmethodDefinition* methods;
  int32_t methodCount;
  uint32_t hostWords[8];
};
static_assert(sizeof(MIVOmoduleDefinition) == 48 && offsetof(MIVOmoduleDefinition, methods) == 8 &&
              offsetof(MIVOmoduleDefinition, methodCount) == 12);

// The host's code for US-ASCII, set on every encoder result.
inline constexpr unsigned long kMIVOEncodingASCII = 1536;
