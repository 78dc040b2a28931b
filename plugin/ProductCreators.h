#pragma once
// The product's creator tables, shared by the plug-in module and the tests
// that build the editor in their own process.
#include <cstdint>

#include "Core/CObject.h"

inline constexpr std::int32_t kProductCreatorTableCount = 4;

// Core, audio, other and UI tags, each table ended by a null entry.
extern const qor::CCreatorTableEntry* const kProductCreatorTables[kProductCreatorTableCount];
